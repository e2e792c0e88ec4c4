#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// A failed open, read, write or close of a file; carries the system's errno.
class CFileException : public std::runtime_error {
public:
    // The reason is the system's text for the error.
    CFileException(const std::string& what, int error);
    CFileException(const std::string& what, int error, std::string reason);
    int m_nError;
    // Why, without what was being done to which file: "No space left on
    // device", "not a regular file".
    std::string m_strReason;
};

// What tells one version of a file from another: a rewrite that puts the
// size and last-write time back (cp -p, rsync, tar) still moves the change
// time, and a file put in its place has another identity.
struct FileStatus {
    std::uint64_t size = 0;
    std::int64_t lastWriteTime = 0;  // whole seconds since 1970 UTC
    std::int64_t changeTimeNs = 0;   // nanoseconds since 1970 UTC
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileStatus&) const = default;
};

// An open file, closed when the object goes away.
class CFile {
public:
    // Only a regular file (or a link to one) opens; anything else, a FIFO
    // or a device, throws at once instead of waiting for a writer.
    static CFile OpenForReading(const std::string& path);

    CFile(CFile&& other) noexcept;
    CFile& operator=(CFile&&) = delete;
    CFile(const CFile&) = delete;
    ~CFile();

    // Reads up to size bytes; fewer only at the end of the file.
    std::size_t Read(void* buffer, std::size_t size);
    // Writes every byte or throws.
    void Write(const void* data, std::size_t size);
    std::uint64_t GetLength() const;
    FileStatus GetStatus() const;
    // Closes now, reporting a failed close, which can be the first sign of
    // a full disk.
    void Close();

private:
    friend class CReplacementFile;
    CFile(int fd, std::string path);
    int m_fd;
    std::string m_path;
};

// The status of the file that a path names now, following links; false
// when there is no such file.
bool GetFileStatus(const std::string& path, FileStatus& status);

// The size and last-write time of a file, by its path; false when there is
// no such file.
bool GetFileStatus(const std::string& path, std::uint64_t& size, std::int64_t& lastWriteTime);

// A file that only grows: each Write goes to its end in one system call,
// so that a process killed at any moment leaves whole writes, and at most
// the last one cut short. Made, readable by its owner alone, when missing.
class CAppendFile {
public:
    // Throws CFileException, also for a path that is no regular file.
    explicit CAppendFile(const std::string& path);
    ~CAppendFile();
    CAppendFile(const CAppendFile&) = delete;
    CAppendFile& operator=(const CAppendFile&) = delete;

    // Writes every byte or throws.
    void Write(const std::string& bytes);
    std::uint64_t Size() const;

private:
    int m_fd;
    std::string m_path;
};

// Removes a file; false when there was none or it could not be removed.
bool RemoveFile(const std::string& path);

// Whether anything goes by this name, a link that leads nowhere included.
bool NameExists(const std::string& path);

// Throws, as CReplacementFile would, for a file to leave as it is: not a
// regular file, or one this process may not write or whose mode gives no
// one the right to write. Nothing there is fine.
void CheckReplaceable(const std::string& target);

// Writes a file in place of another without ever leaving it half written,
// and without changing what the user set on it:
// - a link is followed: the file it leads to is replaced, in its own folder,
//   and the link stays;
// - the new file keeps the old one's permission bits;
// - a file that is not a regular file, that this process may not write, or
//   whose mode gives no one the right to write (honoured even for root,
//   whom permission checks let through) is left as it is: the constructor
//   throws.
// The bytes go to a new file in the target's folder: an unnamed one where
// the file system offers it, else one under a random name. Commit puts it
// in the target's place in one step. Without Commit the target stays as it
// was and the new file goes away.
class CReplacementFile {
public:
    enum Naming { unnamedWherePossible, named };

    explicit CReplacementFile(const std::string& target, Naming naming = unnamedWherePossible);
    ~CReplacementFile();
    CReplacementFile(const CReplacementFile&) = delete;
    CReplacementFile& operator=(const CReplacementFile&) = delete;

    CFile& File() { return *m_file; }
    void Commit();

    // Removes the files that replacements of target cut short by a killed
    // process left beside it (or beside the file its link leads to), but
    // never the file of a replacement still under way. Quietly does what it
    // can.
    static void RemoveLeftovers(const std::string& target);

private:
    void CreateUnnamed(const std::string& folder, unsigned mode);
    void CreateNamed(unsigned mode);
    void LinkUnnamed();

    std::string m_target;   // links resolved
    std::string m_tempPath; // empty while the new file has no name
    std::optional<CFile> m_file;
    // Another descriptor of the new file, holding its lock until the file
    // has taken the target's place or is gone.
    std::optional<CFile> m_lock;
    bool m_committed = false;
};
