#pragma once
// The tool's text catalogue: every caption, column title, list entry and
// message comes from the language file chosen at start-up.

#include <atomic>
#include <string>

#include "ombrixtool/core/inifile.h"

// Language ids, in the order of the settings dialog. The "Language" setting
// holds one of them, or -1 when the operator never chose.
enum {
    LANGUAGE_NONE = -1,
    LANGUAGE_ENGLISH = 0,
    LANGUAGE_SIMPLIFIED_CHINESE = 1,
    LANGUAGE_TRADITIONAL_CHINESE = 2,
    LANGUAGE_JAPANESE = 3,
};

// Buffer size every caller of CLanguage::GetText provides.
constexpr int LANGUAGE_TEXT_SIZE = 200;

// File names inside the language folder.
inline constexpr const char* LANGUAGE_SETTINGS_FILE = "OmbrixTool.ini";
inline constexpr const char* LANGUAGE_SETTINGS_SECTION = "LANGUAGE";

// What the system reports about its language, as the selection needs it.
struct SystemLanguageInfo {
    int systemLangId = 0;  // system default language id, e.g. 2052
    int userLangId = 0;    // user default language id
    int ansiCodePage = 0;  // e.g. 936
};

// Reads the live values from the platform layer (tests inject them there).
SystemLanguageInfo CurrentSystemLanguage();

// The language id for a "Language" setting:
//  -1: Simplified Chinese on a Simplified Chinese system (2052, code page 936),
//      otherwise English;
//   1: Simplified Chinese only when system and user are both 2052;
//   2, 3: as given; anything else: English.
int ChooseLanguageId(int setting, const SystemLanguageInfo& sys);

class CLanguage {
public:
    // The process-wide catalogue, created on first use.
    static CLanguage& Instance();

    virtual ~CLanguage();

    CLanguage(const CLanguage&) = delete;
    CLanguage& operator=(const CLanguage&) = delete;

    // Chooses the language for the setting, looks its file's base name up in
    // <languageFolder>/OmbrixTool.ini (section "LANGUAGE", key "0".."3") and
    // opens <languageFolder>/<base name>.ini. Returns the chosen id. With no
    // base name every lookup gives the empty text.
    int SelectLanguage(int setting, const std::string& languageFolder);
    int SelectLanguage(int setting, const std::string& languageFolder, const SystemLanguageInfo& sys);

    // Reads the text into out (at least LANGUAGE_TEXT_SIZE bytes), converted
    // from the file's UTF-8 to the system code page, and returns out. A missing
    // file, section or key gives def (callers pass ""). Values longer than 199
    // bytes are cut at a character boundary.
    char* GetText(const char* section, const char* key, const char* def, char* out);

    // The same text as std::string, in the system code page.
    std::string Text(const char* section, const char* key);

    // The same text as stored in the file (UTF-8), for front ends that draw
    // Unicode themselves; cut at 199 bytes like GetText.
    std::string TextUtf8(const char* section, const char* key);

    // The caption of a message box button (Yes 6, No 7, OK 1, Cancel 2), from
    // section "Main Interface"; empty for other ids, whose captions stay as
    // the box has them. UTF-8.
    std::string MessageBoxButtonTextUtf8(int buttonId);

    // Path of the opened language file (empty when none).
    std::string LanguageFilePath() const;
    // The id chosen by the last SelectLanguage (LANGUAGE_ENGLISH before).
    int LanguageId() const;

private:
    CLanguage();

    std::string TextUtf8WithDefault(const char* section, const char* key, const char* def);

    CIniFile m_file;
    std::atomic<int> m_languageId{LANGUAGE_ENGLISH};
};
