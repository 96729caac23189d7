// Where the tool's files are: the folder given, a copy's own folder, or the
// installed layout with the operator's files in the user's folder.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ombrixtool/core/tool_locations.h"
#include "tool_folder.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope (unset with nullopt).
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = ::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(ToolLocations, AGivenFolderWinsAndACopyWithLanguageKeepsItsOwnFolder) {
    TempToolFolder copy, given;
    for (const auto& [configDir, expected] :
         {std::pair{given.Path(), given.Path()}, std::pair{std::string(), copy.Path()}}) {
        const ToolPaths paths = LocateToolFiles(configDir, copy.Path());
        EXPECT_EQ(paths.configFile, expected + "/config.ini");
        EXPECT_EQ(paths.languageFolder, expected + "/Language");
        EXPECT_EQ(paths.settingsFile, expected + "/Language/OmbrixTool.ini");
    }
}

TEST(ToolLocations, AnInstalledCopyReadsShareAndKeepsTheOperatorsFilesInTheUserFolder) {
    TempToolFolder root;  // only its path is used: prefix/ and home/ below it
    const std::string bin = root.File("prefix/bin");
    fs::create_directories(bin);
    const std::string home = root.File("home");
    fs::create_directories(home);
    ScopedEnv homeVar("HOME", home);

    struct Case {
        std::optional<std::string> xdg;
        std::string user;
    };
    const Case cases[] = {
        {root.File("xdg"), root.File("xdg/ombrixtool")},
        {std::nullopt, home + "/.config/ombrixtool"},
        {std::string("relative/xdg"), home + "/.config/ombrixtool"},  // must be absolute to count
    };
    for (const Case& c : cases) {
        ScopedEnv xdgVar("XDG_CONFIG_HOME", c.xdg);
        const ToolPaths paths = LocateToolFiles("", bin);
        EXPECT_EQ(paths.languageFolder, root.File("prefix/share/ombrixtool/Language"));
        EXPECT_EQ(paths.configFile, c.user + "/config.ini");
        EXPECT_EQ(paths.settingsFile, c.user + "/OmbrixTool.ini");
        // Made on first use, readable by its owner only (gate passwords).
        struct stat info {};
        ASSERT_EQ(::stat(c.user.c_str(), &info), 0) << c.user;
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

}  // namespace
