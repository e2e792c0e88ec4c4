#include "framework/gui/WindowSystem.h"

#include <QApplication>
#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Held {
    QtMsgType type;
    std::string category;
    QString message;
};

std::vector<Held> g_platformMessages;
QtMessageHandler g_previousHandler = nullptr;

void SayCannotOpenAWindow(const std::string& why)
{
    const QByteArray program = QCoreApplication::applicationName().toLocal8Bit();
    std::fprintf(stderr, "%s: cannot open a window: %s\n", program.constData(), why.c_str());
    std::fflush(stderr);
}

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0];
}

// The first warning says what went wrong; what follows it is the plugin
// loader giving up.
std::string ReasonOfFailure()
{
    for (const Held& held : g_platformMessages)
        if (held.type == QtWarningMsg || held.type == QtCriticalMsg)
            return held.message.toLocal8Bit().toStdString();
    if (!g_platformMessages.empty())
        return g_platformMessages.front().message.toLocal8Bit().toStdString();
    return "no window system could be opened";
}

// While the window system is opened, its plugins' messages are held back:
// should it fail, they give the reason, and the fatal message that follows
// is Qt's general advice.
void WhileOpening(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        SayCannotOpenAWindow(ReasonOfFailure());
        ::_exit(1);
    }
    if (context.category && std::strncmp(context.category, "qt.qpa", 6) == 0)
        g_platformMessages.push_back({type, context.category, message});
    else
        g_previousHandler(type, context, message);
}

} // namespace

bool DisplayIsNamed()
{
    if (IsSet("QT_QPA_PLATFORM") || IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"))
        return true;
    SayCannotOpenAWindow("no display (set DISPLAY or WAYLAND_DISPLAY)");
    return false;
}

std::unique_ptr<QApplication> OpenWindowSystem(int& argc, char** argv)
{
    g_previousHandler = qInstallMessageHandler(WhileOpening);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    for (const Held& held : g_platformMessages)
        g_previousHandler(held.type, QMessageLogContext(nullptr, 0, nullptr, held.category.c_str()), held.message);
    g_platformMessages.clear();
    return application;
}
