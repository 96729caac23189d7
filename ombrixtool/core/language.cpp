#include "ombrixtool/core/language.h"


#include "platform/codepage.h"

namespace {

constexpr int LANG_ID_CHINESE_PRC = 2052;
constexpr int CODE_PAGE_GBK = 936;

// A value cut at the buffer limit may end inside a multi-byte character; the
// stray lead bytes would otherwise come out as '?' after conversion.
void DropIncompleteUtf8Tail(char* text, std::size_t& len) {
    std::size_t start = len;
    std::size_t continuation = 0;
    while (start > 0 && continuation < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
        --start;
        ++continuation;
    }
    if (start == 0)
        return;
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    std::size_t need = 0;
    if ((lead & 0xE0) == 0xC0)
        need = 1;
    else if ((lead & 0xF0) == 0xE0)
        need = 2;
    else if ((lead & 0xF8) == 0xF0)
        need = 3;
    else
        return;  // ASCII or a malformed byte: nothing of ours to repair
    if (continuation < need) {
        len = start - 1;
        text[len] = '\0';
    }
}

}  // namespace

SystemLanguageInfo CurrentSystemLanguage() {
    SystemLanguageInfo sys;
    sys.systemLangId = platform::system_default_lang_id();
    sys.userLangId = platform::user_default_lang_id();
    sys.ansiCodePage = static_cast<int>(platform::ansi_code_page());
    return sys;
}

int ChooseLanguageId(int setting, const SystemLanguageInfo& sys) {
    switch (setting) {
    case LANGUAGE_NONE:
        // Without a choice, only a fully Simplified Chinese system starts in
        // Chinese: anywhere else the Chinese texts might not be representable.
        return sys.systemLangId == LANG_ID_CHINESE_PRC && sys.ansiCodePage == CODE_PAGE_GBK &&
                       sys.userLangId == LANG_ID_CHINESE_PRC
                   ? LANGUAGE_SIMPLIFIED_CHINESE
                   : LANGUAGE_ENGLISH;
    case LANGUAGE_SIMPLIFIED_CHINESE:
        return sys.systemLangId == LANG_ID_CHINESE_PRC && sys.userLangId == LANG_ID_CHINESE_PRC
                   ? LANGUAGE_SIMPLIFIED_CHINESE
                   : LANGUAGE_ENGLISH;
    case LANGUAGE_TRADITIONAL_CHINESE:
    case LANGUAGE_JAPANESE:
        return setting;
    default:
        return LANGUAGE_ENGLISH;
    }
}

CLanguage& CLanguage::Instance() {
    static CLanguage instance;
    return instance;
}

CLanguage::CLanguage() = default;
CLanguage::~CLanguage() = default;

int CLanguage::SelectLanguage(int setting, const std::string& languageFolder) {
    return SelectLanguage(setting, languageFolder, CurrentSystemLanguage());
}

int CLanguage::SelectLanguage(int setting, const std::string& languageFolder, const SystemLanguageInfo& sys) {
    const int id = ChooseLanguageId(setting, sys);
    CIniFile settings(languageFolder + "/" + LANGUAGE_SETTINGS_FILE);
    char baseName[LANGUAGE_TEXT_SIZE] = "";
    settings.ReadString(LANGUAGE_SETTINGS_SECTION, std::to_string(id).c_str(), "", baseName, sizeof baseName);
    // An unnamed language leaves the catalogue without a file, so every text
    // is empty, rather than opening whatever "<folder>/.ini" might be.
    if (baseName[0] == '\0')
        m_file.SetPath(nullptr);
    else
        m_file.SetPath((languageFolder + "/" + baseName + ".ini").c_str());
    m_languageId = id;
    return id;
}

std::string CLanguage::TextUtf8(const char* section, const char* key) {
    return TextUtf8WithDefault(section, key, "");
}

std::string CLanguage::TextUtf8WithDefault(const char* section, const char* key, const char* def) {
    const std::string fallback = def != nullptr ? def : "";
    char raw[LANGUAGE_TEXT_SIZE] = "";
    std::size_t len = 0;
    // A null section or key would turn the read into a name enumeration.
    if (section != nullptr && key != nullptr && m_file.HasPath()) {
        len = static_cast<std::size_t>(m_file.ReadString(section, key, fallback.c_str(), raw, sizeof raw));
    } else {
        len = fallback.copy(raw, sizeof raw - 1);
        raw[len] = '\0';
    }
    DropIncompleteUtf8Tail(raw, len);
    return std::string(raw, len);
}

char* CLanguage::GetText(const char* section, const char* key, const char* def, char* out) {
    if (out == nullptr)
        return out;
    const std::string utf8 = TextUtf8WithDefault(section, key, def);
    platform::utf8_to_system(utf8.data(), utf8.size(), out, LANGUAGE_TEXT_SIZE);
    return out;
}

std::string CLanguage::Text(const char* section, const char* key) {
    char out[LANGUAGE_TEXT_SIZE];
    return GetText(section, key, "", out);
}

std::string CLanguage::MessageBoxButtonTextUtf8(int buttonId) {
    const char* key = nullptr;
    switch (buttonId) {
    case 6: key = "YES"; break;
    case 7: key = "NO"; break;
    case 1: key = "OK"; break;
    case 2: key = "CANCEL"; break;
    default: return std::string();
    }
    return TextUtf8("Main Interface", key);
}

std::string CLanguage::LanguageFilePath() const { return m_file.Path(); }

int CLanguage::LanguageId() const { return m_languageId; }
