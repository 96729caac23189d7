#include "ombrixtool/core/tool_locations.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "ombrixtool/core/language.h"

namespace {

namespace fs = std::filesystem;

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return "/";
}

// The user's folder is private to its owner when the tool is the one to make
// it: config.ini holds the gates' passwords in plain text.
void MakeFolder(const fs::path& folder) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ignored);
}

}  // namespace

std::string UserConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Relative values are to be ignored, so a stray one cannot scatter the
    // files below whatever the current folder happens to be.
    const fs::path base = (xdg != nullptr && xdg[0] == '/') ? fs::path(xdg) : fs::path(HomeFolder()) / ".config";
    return (base / "ombrixtool").lexically_normal().string();
}

ToolPaths LocateToolFiles(const std::string& configDir, const std::string& programDir) {
    if (!configDir.empty())
        return ToolPaths::ForFolder(configDir);
    std::error_code ignored;
    if (fs::is_directory(fs::path(programDir) / "Language", ignored))
        return ToolPaths::ForFolder(programDir);

    const std::string user = UserConfigFolder();
    if (!fs::is_directory(user, ignored))
        MakeFolder(user);
    ToolPaths paths;
    paths.programFolder = user;
    paths.languageFolder = (fs::path(programDir) / ".." / "share" / "ombrixtool" / "Language").lexically_normal().string();
    paths.settingsFile = user + "/" + LANGUAGE_SETTINGS_FILE;
    paths.configFile = user + "/config.ini";
    return paths;
}
