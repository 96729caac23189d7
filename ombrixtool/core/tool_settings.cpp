/*
 * Builds the file layout of a self-contained folder, and reads and writes three integer settings
 * in the language settings section.
 */
#include "ombrixtool/core/tool_settings.h"

#include "ombrixtool/core/language.h"
#include "platform/profile.h"

ToolPaths ToolPaths::ForFolder(const std::string& folder) {
    ToolPaths paths;
    paths.programFolder = folder;
    // "/" alone stays "/", every other folder gets one separator.
    const std::string base = (!folder.empty() && folder.back() == '/') ? folder : folder + "/";
    paths.languageFolder = base + "Language";
    paths.settingsFile = paths.languageFolder + "/" + LANGUAGE_SETTINGS_FILE;
    paths.configFile = base + "config.ini";
    return paths;
}

ToolSettings ToolSettings::Read(const std::string& settingsFile) {
    const char* path = settingsFile.c_str();
    ToolSettings settings;
    // A missing Language key reads as -1; the other two read as 0.
    settings.language = platform::get_profile_int(LANGUAGE_SETTINGS_SECTION, "Language", -1, path);
    settings.excelOperationType = platform::get_profile_int(LANGUAGE_SETTINGS_SECTION, "ExcelOperationType", 0, path);
    settings.cardNumType = platform::get_profile_int(LANGUAGE_SETTINGS_SECTION, "CardNumType", 0, path);
    return settings;
}

bool ToolSettings::Write(const std::string& settingsFile) const {
    const char* path = settingsFile.c_str();
    bool ok = platform::write_profile_string(LANGUAGE_SETTINGS_SECTION, "Language", std::to_string(language).c_str(), path);
    // Each write is attempted even after a failure, and the result is true only when all three
    // succeeded.
    ok = platform::write_profile_string(LANGUAGE_SETTINGS_SECTION, "ExcelOperationType",
                                        std::to_string(excelOperationType).c_str(), path) && ok;
    ok = platform::write_profile_string(LANGUAGE_SETTINGS_SECTION, "CardNumType",
                                        std::to_string(cardNumType).c_str(), path) && ok;
    return ok;
}
