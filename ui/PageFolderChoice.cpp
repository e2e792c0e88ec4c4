/*
 * Decides whether a page folder, taken with its subfolders, is too wide. It and the home folder
 * are both resolved and stripped of trailing separators, so spellings such as "/home/u/." and
 * "/home/u" compare equal; the disk's root or the home folder gives a sentence for the user.
 */
#include "ui/PageFolderChoice.h"

#include <filesystem>

#include "framework/files/HomeFolder.h"

namespace {

// As the folder names itself, "." and ".." and links resolved where they
// exist; a folder that does not exist stays as written.
std::filesystem::path Resolved(const std::string& folder)
{
    std::error_code ignored;
    // On error this yields an empty path, and the folder is then used as written.
    std::filesystem::path path = std::filesystem::weakly_canonical(folder, ignored);
    if (path.empty())
        path = folder;
    return path.lexically_normal();
}

std::filesystem::path WithoutTrailingSeparator(std::filesystem::path path)
{
    std::string text = path.string();
    // Stops at one character, so the root stays "/".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

std::string DefaultPageFolder()
{
    return HomeFolder();
}

std::optional<std::string> TooWideWithSubfolders(const std::string& folder)
{
    const std::filesystem::path chosen = WithoutTrailingSeparator(Resolved(folder));
    const char* what = nullptr;
    if (chosen == "/")
        what = "the whole disk";
    else if (chosen == WithoutTrailingSeparator(Resolved(DefaultPageFolder())))
        what = "your home folder";
    else
        return std::nullopt;
    return "With \"Send subfolders too\" ticked, " + folder + " would offer every file of " + what +
           " for sending. Choose the folder that holds your site's pages, or untick \"Send subfolders too\".";
}
