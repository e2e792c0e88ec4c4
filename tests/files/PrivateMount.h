#pragma once

#include <string>
#include <sys/types.h>

// A tmpfs mounted over a folder in a mount namespace of its own, which a
// helper process holds; this process reaches the mount through the helper's
// root, /proc/<helper>/root. Nothing outside the helper sees the mount, and
// it goes when the helper ends (with this object, or with this process).
// Mounting needs root; Failure() says why it did not happen.
class CPrivateTmpfs {
public:
    // options as for mount -o, e.g. "size=64k".
    CPrivateTmpfs(const std::string& folder, const std::string& options);
    ~CPrivateTmpfs();
    CPrivateTmpfs(const CPrivateTmpfs&) = delete;
    CPrivateTmpfs& operator=(const CPrivateTmpfs&) = delete;

    // Empty when the mount is in place.
    const std::string& Failure() const { return m_failure; }
    // The mounted folder as this process reaches it.
    const std::string& Path() const { return m_path; }
    // Makes the mount refuse every write from now on; false when it cannot.
    bool MakeReadOnly();

private:
    int Ask(char command);

    std::string m_failure;
    std::string m_path;
    pid_t m_helper = -1;
    int m_commands = -1; // to the helper
    int m_replies = -1;  // from the helper: an errno, 0 for done
};
