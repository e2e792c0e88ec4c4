#include "framework/gui/WindowBeacon.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

#include "framework/files/TextConversion.h"
#include "framework/gui/QtText.h"

namespace {

constexpr char kCall[] = "show\n";
constexpr char kAnswer[] = "shown\n";
constexpr int kAnswerWithinMs = 3000;

QString SocketPath(const std::string& lockFile)
{
    return ToQString(WindowSocketPath(lockFile));
}

} // namespace

// In the user's own runtime folder where there is one. The lock file's
// path can be longer than a socket's name may be: a hash of it stands in.
std::string WindowSocketPath(const std::string& lockFile)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime : QDir::tempPath();
    char name[64];
    std::snprintf(name, sizeof name, "tolvark-%u-%08x.window", static_cast<unsigned>(::getuid()),
                  static_cast<unsigned>(Fnv1a32(lockFile)));
    return ToStdString(folder) + "/" + name;
}

CWindowBeacon::CWindowBeacon(const std::string& lockFile, std::function<void()> onCall)
    : m_server(std::make_unique<QLocalServer>()), m_onCall(std::move(onCall))
{
    // With access options Qt makes the socket aside and renames it into
    // place, over one a killed window left.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(SocketPath(lockFile)))
        return; // no beacon: a second start says the record is in use
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] {
        while (QLocalSocket* caller = m_server->nextPendingConnection()) {
            QObject::connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
            QObject::connect(caller, &QLocalSocket::readyRead, caller, [this, caller] {
                if (!caller->canReadLine())
                    return;
                if (caller->readLine() == kCall) {
                    m_onCall();
                    caller->write(kAnswer);
                    caller->flush();
                }
                caller->disconnectFromServer();
            });
        }
    });
}

CWindowBeacon::~CWindowBeacon() = default;

bool CWindowBeacon::Listening() const
{
    return m_server->isListening();
}

void BringToFront(QWidget* window)
{
    if (QWidget* dialog = QApplication::activeModalWidget())
        window = dialog;
    if (!window)
        return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

bool CallRunningWindow(const std::string& lockFile)
{
    QLocalSocket socket;
    socket.connectToServer(SocketPath(lockFile));
    if (!socket.waitForConnected(kAnswerWithinMs))
        return false;
    socket.write(kCall);
    if (!socket.waitForBytesWritten(kAnswerWithinMs))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(kAnswerWithinMs))
            return false;
    return socket.readLine() == kAnswer;
}
