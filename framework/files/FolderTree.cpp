#include "framework/files/FolderTree.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// O_NOFOLLOW makes the open itself refuse a link to a folder, where a check
// beforehand could be outrun by a rename. O_NONBLOCK keeps a FIFO that took
// a folder's place from holding the walk up.
constexpr int kFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// The folder went between its listing and its opening: removed, or
// replaced by a file or a link. Its files are gone as far as the caller is
// concerned; nothing here can be read any more.
bool HasVanished(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

// Why an entry that was listed cannot be looked at: 0 when it has gone
// since, or is a link that leads nowhere (the entry itself is there), else
// the error that keeps its folder from being read in full, such as a
// folder that can be listed but not searched.
int EntryError(int dirFd, const char* name, int error)
{
    if (error == ENOENT)
        return 0;
    struct stat own {};
    if (::fstatat(dirFd, name, &own, AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    return errno == ENOENT ? 0 : errno;
}

class CTreeWalk {
public:
    explicit CTreeWalk(const FolderTreeVisitor& visitor) : m_visitor(visitor) {}

    // Reads the folder open at fd (taken over), whose path is m_path, then
    // its subfolders. False when the folder could not be read at all.
    bool Walk(int fd, std::size_t depth);

private:
    // The folder whose path is the first pathLength characters of m_path.
    void ReportUnreadable(std::size_t pathLength, int error)
    {
        if (m_visitor.onUnreadableFolder)
            m_visitor.onUnreadableFolder(std::string_view(m_path).substr(0, pathLength), error);
    }
    void ReportFile(const char* name, std::size_t prefixLength, const struct stat& st)
    {
        m_path.resize(prefixLength);
        m_path.append(name);
        if (m_visitor.onFile)
            m_visitor.onFile(FolderTreeFile{m_path, static_cast<std::uint64_t>(st.st_size),
                                            static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                            static_cast<std::uint32_t>(st.st_mtim.tv_nsec)});
    }

    const FolderTreeVisitor& m_visitor;
    // The path of the folder being read, or of the file being reported:
    // one buffer for the whole walk, so that a file costs no allocation.
    std::string m_path;
    // Per depth, the subfolder names of the folder being read there, each
    // ending in '\0'. They are entered only once the folder's listing is
    // complete, so that its files come together.
    std::vector<std::string> m_subfolders;
    // The folders being walked, root first, to notice a bind mount that
    // leads back to one of them.
    std::vector<std::pair<dev_t, ino_t>> m_ancestors;
};

bool CTreeWalk::Walk(int fd, std::size_t depth)
{
    struct stat folderStat {};
    if (::fstat(fd, &folderStat) != 0) {
        ReportUnreadable(m_path.size(), errno);
        ::close(fd);
        return false;
    }
    for (const auto& [dev, ino] : m_ancestors) {
        if (dev == folderStat.st_dev && ino == folderStat.st_ino) {
            ReportUnreadable(m_path.size(), ELOOP);
            ::close(fd);
            return false;
        }
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ReportUnreadable(m_path.size(), errno);
        ::close(fd);
        return false;
    }
    const int dirFd = ::dirfd(dir);
    m_ancestors.emplace_back(folderStat.st_dev, folderStat.st_ino);
    if (m_subfolders.size() <= depth)
        m_subfolders.resize(depth + 1);
    m_subfolders[depth].clear();

    const std::size_t folderLength = m_path.size();
    if (depth > 0)
        m_path.push_back('/');
    const std::size_t prefixLength = m_path.size();

    // A listing that breaks off, or an entry that is listed but cannot be
    // looked at, leaves the caller without the whole folder: said once.
    bool incomplete = false;
    auto reportIncomplete = [&](int error) {
        if (!incomplete)
            ReportUnreadable(folderLength, error);
        incomplete = true;
    };
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                reportIncomplete(errno);
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        struct stat st {};
        switch (entry->d_type) {
        case DT_DIR:
            m_subfolders[depth].append(name).push_back('\0');
            break;
        case DT_REG:
        case DT_LNK:
            // Following the link settles both what a link points at and
            // what a file turned into since it was listed.
            if (::fstatat(dirFd, name, &st, 0) == 0) {
                if (S_ISREG(st.st_mode))
                    ReportFile(name, prefixLength, st);
            } else if (const int error = EntryError(dirFd, name, errno)) {
                reportIncomplete(error);
            }
            break;
        case DT_UNKNOWN:
            // The file system does not say: one look at the entry itself
            // tells a folder from a link to one.
            if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    reportIncomplete(errno);
            } else if (S_ISDIR(st.st_mode)) {
                m_subfolders[depth].append(name).push_back('\0');
            } else if (S_ISREG(st.st_mode)
                       || (S_ISLNK(st.st_mode) && ::fstatat(dirFd, name, &st, 0) == 0 && S_ISREG(st.st_mode))) {
                ReportFile(name, prefixLength, st);
            }
            break;
        default: // FIFOs, sockets, devices: nothing to send
            break;
        }
    }

    // m_subfolders grows in the walks below, which may move this level's
    // buffer: it is looked up again for every name.
    for (std::size_t offset = 0; offset < m_subfolders[depth].size();) {
        const char* name = m_subfolders[depth].c_str() + offset;
        const std::size_t nameLength = std::strlen(name);
        offset += nameLength + 1;
        m_path.resize(prefixLength);
        m_path.append(name, nameLength);
        if (m_visitor.enterFolder && !m_visitor.enterFolder(m_path))
            continue;
        const int subfolderFd = ::openat(dirFd, name, kFolderOpenFlags);
        if (subfolderFd < 0) {
            if (!HasVanished(errno))
                ReportUnreadable(m_path.size(), errno);
            continue;
        }
        Walk(subfolderFd, depth + 1);
    }

    m_path.resize(folderLength);
    m_ancestors.pop_back();
    ::closedir(dir);
    return true;
}

} // namespace

bool ListFolderTree(const std::string& root, const FolderTreeVisitor& visitor)
{
    CTreeWalk walk(visitor);
    // The root may be a link: the user chose it by that name.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR && visitor.onUnreadableFolder)
            visitor.onUnreadableFolder("", error);
        return false;
    }
    return walk.Walk(fd, 0);
}
