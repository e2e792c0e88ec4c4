#include "tests/gui/GuiTest.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <cstdlib>

#include "framework/gui/Wnd.h"
#include "framework/settings/SettingsStore.h"
#include "tests/support/TestFiles.h"

void GuiTest::SetUp()
{
    ::setenv("XDG_CONFIG_HOME", MakeTempFolder().c_str(), 1);
    UseFreshStateFolder();
    TheTestApp().SetRegistryKey("Kestrin");
    TheTestApp().m_helpTopics.clear();
    MessageBoxTesting::StartAnswering();
    m_site = MakeTempFolder();
}

void GuiTest::TearDown()
{
    MessageBoxTesting::StopAnswering();
}

std::string GuiTest::SettingsPath() const
{
    return std::string(std::getenv("XDG_CONFIG_HOME")) + "/Kestrin/TOLVARK.conf";
}

std::string GuiTest::StatePath() const
{
    return std::string(std::getenv("XDG_STATE_HOME")) + "/Tolvark.cfg";
}

std::string GuiTest::StoredSetting(const char* section, const char* entry) const
{
    QSettings file(QString::fromStdString(SettingsPath()), QSettings::IniFormat);
    return file.value(QString(section) + "/" + entry).toString().toStdString();
}

bool GuiTest::HasStoredSetting(const char* section, const char* entry) const
{
    QSettings file(QString::fromStdString(SettingsPath()), QSettings::IniFormat);
    return file.contains(QString(section) + "/" + entry);
}

void GuiTest::StoreSettings(const std::string& host, const std::string& user, const std::string& password,
                            const std::string& folder)
{
    CSettingsStore* store = TheTestApp().GetSettingsStore();
    ASSERT_NE(store, nullptr);
    store->Write("HostData", "Host", host);
    store->Write("HostData", "User", user);
    store->Write("HostData", "Password", password);
    store->Write("Files", "Folder", folder);
}

QPushButton* Button(QWidget& window, int id)
{
    return ControlOf<QPushButton>(window, id);
}

QLineEdit* Field(QWidget& window, int id)
{
    return ControlOf<QLineEdit>(window, id);
}

QPlainTextEdit* TextBox(QWidget& window, int id)
{
    return ControlOf<QPlainTextEdit>(window, id);
}

std::string TextOf(QWidget& window, int id)
{
    CWnd control;
    control.Attach(ControlOf<QWidget>(window, id));
    return control.GetWindowText();
}

void Drop(QWidget& window, const QStringList& paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.push_back(QUrl::fromLocalFile(path));
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
}

void ChooseFromTheWindowsMenu(QWidget& window, const QString& item)
{
    // The menu runs a loop of its own: the pick is made from inside it.
    QTimer picker;
    bool picked = false;
    QObject::connect(&picker, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        picker.stop();
        for (QAction* action : menu->actions())
            if (action->text() == item) {
                picked = true;
                action->trigger();
            }
        menu->close();
    });
    picker.start(5);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), window.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&window, &event);
    EXPECT_TRUE(picked) << "no item " << item.toStdString() << " in the menu of "
                        << window.windowTitle().toStdString();
}

void GuiTest::Put(const std::string& name, const std::string& content) const
{
    WriteFile(m_site + "/" + name, content);
}
