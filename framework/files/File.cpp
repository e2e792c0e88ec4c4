#include "framework/files/File.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/files/TextConversion.h"

namespace {

[[noreturn]] void ThrowFileError(const std::string& action, const std::string& path, int error)
{
    throw CFileException(action + " " + path + ": " + std::strerror(error), error);
}

[[noreturn]] void ThrowFileError(const std::string& action, const std::string& path, int error,
                                 const std::string& reason)
{
    throw CFileException(action + " " + path + ": " + reason, error, reason);
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file that a path leads to through any links in its last part; the
// path itself when nothing is there yet, so that a dangling link leads to
// the file it names.
std::string ResolveLinks(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0)
            ThrowFileError("cannot follow", path, errno);
        if (static_cast<std::size_t>(n) == link.size())
            continue; // the link changed while being read: again
        link.resize(static_cast<std::size_t>(n));
        path = link.front() == '/' ? link : FolderOf(path) + "/" + link;
    }
    ThrowFileError("cannot follow", path, ELOOP);
}

// The permission bits to give the new file, none when there is no target
// yet; throws for a target to leave alone.
std::optional<mode_t> ModeToKeep(const std::string& target)
{
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        ThrowFileError("cannot replace", target, errno);
    }
    if (!S_ISREG(st.st_mode))
        ThrowFileError("cannot replace", target, EINVAL, "not a regular file");
    // Root passes every permission check, so a mode without write bits is
    // the user's word that the file stays as it is, whoever saves.
    if ((st.st_mode & 0222) == 0)
        ThrowFileError("cannot replace", target, EACCES, "the file is read-only");
    // Without this check a writable folder would let us replace a file we
    // may not write. It asks the file system (owner, ACLs, a read-only
    // mount) without opening the file, which would tell watchers that it
    // was written.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        ThrowFileError("cannot replace", target, errno);
    return st.st_mode & 07777;
}

// Leftovers of replacements cut short, "<target>.save-<16 hex digits>":
// the writer holds an flock on its file for as long as the name exists, so
// a file whose lock can be had belongs to a process that died, and goes.
// The writer takes the lock right after creating the file and then makes
// sure the name still leads to it, so a cleaner that came in between costs
// it only a fresh name.
const char kSaveMark[] = ".save-";
constexpr int kSaveDigits = 16;

std::string RandomSuffix()
{
    unsigned char bytes[kSaveDigits / 2];
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        std::random_device device;
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(device());
    }
    return HexText(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

bool AllOf(const std::string& text, std::size_t from, std::size_t to, const char* allowed)
{
    return from < to && text.find_first_not_of(allowed, from) >= to;
}

bool IsSaveLeftoverName(const std::string& rest)
{
    const std::size_t mark = sizeof kSaveMark - 1;
    return rest.size() == mark + kSaveDigits && rest.compare(0, mark, kSaveMark) == 0
        && AllOf(rest, mark, rest.size(), "0123456789abcdef");
}

void RemoveIfUnlocked(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened {}, named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)
        && ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev
        && named.st_ino == opened.st_ino)
        ::unlink(path.c_str());
    ::close(fd);
}

void RemoveLeftoversBeside(const std::string& target)
{
    const std::string folder = FolderOf(target);
    const std::string name = NameOf(target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string entryName = entry->d_name;
        if (entryName.size() <= name.size() || entryName.compare(0, name.size(), name) != 0)
            continue;
        const std::string rest = entryName.substr(name.size());
        if (IsSaveLeftoverName(rest))
            RemoveIfUnlocked(folder + "/" + entryName);
    }
    ::closedir(dir);
}

std::string ProcPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

void LockForGood(int fd, const std::string& path)
{
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            ThrowFileError("cannot lock", path, errno);
}

} // namespace

CFileException::CFileException(const std::string& what, int error)
    : CFileException(what, error, std::strerror(error))
{
}

CFileException::CFileException(const std::string& what, int error, std::string reason)
    : std::runtime_error(what), m_nError(error), m_strReason(std::move(reason))
{
}

CFile::CFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}

CFile::CFile(CFile&& other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path))
{
    other.m_fd = -1;
}

CFile::~CFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Opening a FIFO waits for a writer, for ever when none comes, unless it
// does not block; the reads that follow do.
CFile CFile::OpenForReading(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        ThrowFileError("cannot open", path, errno);
    CFile file(fd, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        ThrowFileError("cannot open", path, errno);
    if (!S_ISREG(st.st_mode))
        ThrowFileError("cannot open", path, EINVAL, "not a regular file");
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        ThrowFileError("cannot open", path, errno);
    return file;
}

std::size_t CFile::Read(void* buffer, std::size_t size)
{
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(m_fd, out + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowFileError("cannot read", m_path, errno);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void CFile::Write(const void* data, std::size_t size)
{
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(m_fd, in, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowFileError("cannot write", m_path, errno);
        }
        in += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::uint64_t CFile::GetLength() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        ThrowFileError("cannot query", m_path, errno);
    return static_cast<std::uint64_t>(st.st_size);
}

namespace {

FileStatus StatusOf(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec,
            static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
            static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace

FileStatus CFile::GetStatus() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        ThrowFileError("cannot query", m_path, errno);
    return StatusOf(st);
}

bool GetFileStatus(const std::string& path, FileStatus& status)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    status = StatusOf(st);
    return true;
}

bool GetFileStatus(const std::string& path, std::uint64_t& size, std::int64_t& lastWriteTime)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    size = static_cast<std::uint64_t>(st.st_size);
    lastWriteTime = st.st_mtim.tv_sec;
    return true;
}

void CFile::Close()
{
    int fd = m_fd;
    m_fd = -1;
    if (fd >= 0 && ::close(fd) != 0)
        ThrowFileError("cannot close", m_path, errno);
}

CAppendFile::CAppendFile(const std::string& path)
    : m_fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600)), m_path(path)
{
    if (m_fd < 0)
        ThrowFileError("cannot open", path, errno);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        ThrowFileError("cannot open", path, EINVAL, "not a regular file");
    }
}

CAppendFile::~CAppendFile()
{
    ::close(m_fd);
}

void CAppendFile::Write(const std::string& bytes)
{
    for (;;) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n == static_cast<ssize_t>(bytes.size()))
            return;
        if (n < 0 && errno == EINTR)
            continue;
        // A part written is a record cut short, which the reader passes
        // over; a full disk says so with the next write or not at all.
        ThrowFileError("cannot write", m_path, n < 0 ? errno : ENOSPC);
    }
}

std::uint64_t CAppendFile::Size() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        ThrowFileError("cannot query", m_path, errno);
    return static_cast<std::uint64_t>(st.st_size);
}

bool RemoveFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

bool NameExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void CheckReplaceable(const std::string& target)
{
    ModeToKeep(ResolveLinks(target));
}

CReplacementFile::CReplacementFile(const std::string& target, Naming naming)
    : m_target(ResolveLinks(target))
{
    // The new file starts private (0600) when there is a target, whose mode
    // it takes at Commit; else it gets what the umask leaves of 0666, like
    // any new file.
    const mode_t mode = ModeToKeep(m_target) ? 0600 : 0666;
    if (naming == unnamedWherePossible)
        CreateUnnamed(FolderOf(m_target), mode);
    if (!m_file)
        CreateNamed(mode);
}

// A file system without unnamed files (or a system without /proc, through
// which it gets its name) leaves m_file empty.
void CReplacementFile::CreateUnnamed(const std::string& folder, unsigned mode)
{
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) {
        // EISDIR and EINVAL: a kernel that does not know O_TMPFILE.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return;
        ThrowFileError("cannot create a file in", folder, errno);
    }
    CFile file(fd, m_target);
    const int lockFd = ::dup(fd);
    if (lockFd < 0)
        ThrowFileError("cannot create a file in", folder, errno);
    CFile lock(lockFd, m_target);
    struct stat st {};
    if (::stat(ProcPath(lockFd).c_str(), &st) != 0)
        return;
    // Locked before it has a name, so that no cleaner takes it for a
    // leftover once it has one.
    LockForGood(lockFd, m_target);
    m_file.emplace(std::move(file));
    m_lock.emplace(std::move(lock));
}

void CReplacementFile::CreateNamed(unsigned mode)
{
    for (;;) {
        const std::string path = m_target + kSaveMark + RandomSuffix();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            ThrowFileError("cannot create", path, errno);
        }
        CFile file(fd, path);
        try {
            const int lockFd = ::dup(fd);
            if (lockFd < 0)
                ThrowFileError("cannot create", path, errno);
            CFile lock(lockFd, path);
            LockForGood(lockFd, path);
            // A cleaner may have taken it for a leftover before the lock.
            struct stat opened {}, named {};
            const bool ours = ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0
                && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
            if (ours) {
                m_tempPath = path; // from here on the destructor removes it
                m_file.emplace(std::move(file));
                m_lock.emplace(std::move(lock));
                return;
            }
        } catch (const CFileException&) {
            ::unlink(path.c_str());
            throw;
        }
    }
}

CReplacementFile::~CReplacementFile()
{
    // While the lock is held the name is this object's.
    if (!m_committed && !m_tempPath.empty())
        ::unlink(m_tempPath.c_str());
}

// Gives the unnamed file a name beside the target, locked already.
void CReplacementFile::LinkUnnamed()
{
    const std::string source = ProcPath(m_lock->m_fd);
    for (;;) {
        const std::string path = m_target + kSaveMark + RandomSuffix();
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_tempPath = path;
            return;
        }
        if (errno != EEXIST)
            ThrowFileError("cannot create", path, errno);
    }
}

// The rename replaces the old file in one step, so that a save cut short
// by a full disk or a killed process leaves it whole. There is no wait for
// the disk (no fsync): a record that a power cut takes away only sends its
// files once more, and the run records a file after every upload. The lock
// stays on until the rename is done, on the second descriptor, so that the
// first can be closed before: a failed close can be the first sign of a
// full disk.
void CReplacementFile::Commit()
{
    if (const std::optional<mode_t> mode = ModeToKeep(m_target))
        if (::fchmod(m_lock->m_fd, *mode) != 0)
            ThrowFileError("cannot replace", m_target, errno);
    m_file->Close();
    if (m_tempPath.empty())
        LinkUnnamed();
    if (std::rename(m_tempPath.c_str(), m_target.c_str()) != 0)
        ThrowFileError("cannot replace", m_target, errno);
    m_committed = true;
    m_lock.reset();
}

void CReplacementFile::RemoveLeftovers(const std::string& target)
{
    RemoveLeftoversBeside(target);
    try {
        const std::string resolved = ResolveLinks(target);
        if (resolved != target)
            RemoveLeftoversBeside(resolved);
    } catch (const CFileException&) {
    }
}
