#pragma once

#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QWidget;

// Lets a second start of the program bring the window that runs already to
// the front, over a local socket of the user's named after the lock both
// starts take on the record.
class CWindowBeacon {
public:
    // Listens for as long as the object lives; onCall runs on the GUI
    // thread for each caller. Only the holder of the lock may listen, in
    // place of a socket that a holder which was killed left.
    CWindowBeacon(const std::string& lockFile, std::function<void()> onCall);
    ~CWindowBeacon();
    CWindowBeacon(const CWindowBeacon&) = delete;
    CWindowBeacon& operator=(const CWindowBeacon&) = delete;

    bool Listening() const;

private:
    std::unique_ptr<QLocalServer> m_server;
    std::function<void()> m_onCall;
};

// Where the beacon for lockFile listens: in $XDG_RUNTIME_DIR, or else in
// the temporary folder.
std::string WindowSocketPath(const std::string& lockFile);

// Asks the window that listens for lockFile to come to the front; false
// when none answered within a few seconds (another program holds the
// lock, or the window hangs).
bool CallRunningWindow(const std::string& lockFile);

// Brings the window to the front, or the dialog it shows over itself:
// out of the taskbar, raised, and asked for the focus (which a desktop
// may give only with the user's leave).
void BringToFront(QWidget* window);
