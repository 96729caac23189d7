#pragma once
// Where the tool keeps its files, and the three settings of section
// "LANGUAGE" of the tool settings file.

#include <string>

struct ToolPaths {
    std::string programFolder;   // config.ini lives here
    std::string languageFolder;  // <program folder>/Language
    std::string settingsFile;    // <language folder>/OmbrixTool.ini
    std::string configFile;      // <program folder>/config.ini
    // An installed copy keeps the language folder in the installation and the
    // rest in the user's folder (tool_locations.h).

    // The paths for a program folder: the executable's own, or the one given
    // with --config-dir for an installed copy whose folder is not writable.
    static ToolPaths ForFolder(const std::string& folder);
};

struct ToolSettings {
    int language = -1;  // -1: never chosen, so the system's language decides
    int excelOperationType = 0;
    int cardNumType = 0;

    static ToolSettings Read(const std::string& settingsFile);
    // Writes all three as decimal text.
    bool Write(const std::string& settingsFile) const;
};
