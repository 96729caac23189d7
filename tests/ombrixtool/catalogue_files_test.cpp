// The shipped language files against the keys the tool looks up: a key missing
// from one file shows as an empty caption or message in that language only.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ombrixtool/core/language.h"
#include "platform/profile.h"
#include "shipped_language_dir.h"

namespace {

// One INI section of a language file and the keys the tool looks up in it; a key listed under two
// sections is checked once in each.
struct CatalogueSection {
    const char* section;
    std::vector<const char*> keys;
};

// Built once on first call and shared by both catalogue tests; the order of sections and keys only
// sets the order of failure messages.
const std::vector<CatalogueSection>& Catalogue() {
    static const std::vector<CatalogueSection> catalogue = {
        {"Main Interface",
         {"Add Device", "Edit Device", "Delete Device", "Refresh Device List", "Search Device", "Config setup",
          "Log In", "Log Out", "List Operation", "Add Name List", "Edit Name List", "Delete Name List", "Search",
          "List Search", "Record Search", "Stop", "Importing", "Excel Import", "Pic Import", "Start", "Exporting",
          "List Export", "Record Export", "Snap Export", "With Pic", "Start Time", "End Time", "Type", "Sex", "Name",
          "Age", "Card No.", "Channel", "Select All", "Withdraw", "All(all)", "Whitelist(Grant)", "Blacklist(Deny)",
          "Male", "Female", "All", "Channel 1", "Channel 2", "Channel 3", "Channel 4", "YES", "NO", "OK",
          "CANCEL"}},
        {"Device List", {"Serial Number", "Device Address", "Status", "Result"}},
        {"Compare Record List",
         {"Serial Number", "List Type", "Name", "Create Time", "Similarity", "Auth Type", "Sex", "ID No.",
          "Telephone", "Address", "MJCardNo", "RF Card Number", "Temperature", "Whitelist", "Blacklist", "Male",
          "Female", "Mask",
          // verification modes of a record
          "Black/white list verification", "ID verfication", "ID + white list verification",
          "ID or white list verification", "Password verfication", "Swipe verification", "APP open the door",
          "QR code", "QR code and white list", "QR code or white list", "QR code or white list or ID card",
          "RF card", "RF card + white list", "WiegandNo", "WiegandNo + white list", "WiegandNo or white list"}},
        {"Tips",
         {"Tips", "Total", "Note2_2", "Login successful", "Log Out", "Please check device",
          "Only one device can be edited", "Please Logon device first", "The same IP address already exist",
          "Are you sure you want to delete the device?", "Search start time should not be less than end time",
          "Search finish", "No data", "Searching", "Export finish", "Please searching before export list",
          "If the account and password are non-default value, need to be modified before operation the list, "
          "whether to continue the search",
          "IP address cannot be empty", "User name cannot be empty", "Password cannot be empty", "OK",
          // how a search or export that did not bring every record ended
          "Search stopped", "Search failed", "Export failed", "%d of %d records", "%d of %d written",
          "The device address cannot be used", "No connection to the gate", "No answer from the gate in time",
          "The gate closed the connection without an answer", "The answer of the gate was too large",
          "The gate sent an empty answer", "The gate refused the user name or password",
          "The gate refused the request", "The answer of the gate could not be read",
          "The gate sent fewer records than asked", "Stopped by the operator",
          "A picture file could not be written", "A record has no valid picture",
          "The begin address is above the end address", "Devices found: %d",
          "Search finish, %d device(s) found",
          "The folder already contains files. Export anyway? Existing files are kept; new pictures get a numbered "
          "name."}},
        {"Data List Export", {"Please select the directory"}},
        {"COMMON", {"Temperature symbol"}},
        {"Device Info",
         {"Device Information", "IP Address", "User Name", "Password", "Device Type", "General Integration Machine",
          "4-way snapshot comparison server", "9-way snapshot comparison server", "Door Access Machine"}},
        {"Config Setup",
         {"Config setup", "Language", "Excel operation type", "CardNum Mode",
          "Need to reboot this software if change language", "Ok", "English", "Simplified Chinese",
          "Traditional Chinese", "Japanese", "ADBC type", "ADO8 type", "ADO12 type", "XML type", "Decimal",
          "Hexadecimal"}},
        {"Search Info", {"Device Search", "Begin Search Addr", "End Search Addr", "Thread Count", "Username",
                         "Password", "Ok"}},
    };
    return catalogue;
}

// The settings file sits beside the language files in the shipped directory.
std::string SettingsFile() { return ShippedLanguageDir() + "/" + LANGUAGE_SETTINGS_FILE; }

// The settings file maps each language id, written as decimal text, to a file's base name. An
// empty result means the id is not listed; otherwise the path is the shipped directory, the base
// and .ini.
std::string LanguageFile(int id) {
    const std::string base = platform::get_profile_string(LANGUAGE_SETTINGS_SECTION, std::to_string(id), "",
                                                          SettingsFile());
    return base.empty() ? std::string() : ShippedLanguageDir() + "/" + base + ".ini";
}

// The lead byte fixes the sequence length: below 0x80 one byte, 110xxxxx two, 1110xxxx three,
// 11110xxx four; any other lead, such as a lone continuation byte, fails. For é, C3 A9: C3 & E0 =
// C0 gives length 2, and A9 & C0 = 80 passes as a continuation.
bool IsValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char lead = static_cast<unsigned char>(s[i]);
        std::size_t length = 0;
        if (lead < 0x80)
            length = 1;
        else if ((lead & 0xE0) == 0xC0)
            length = 2;
        else if ((lead & 0xF0) == 0xE0)
            length = 3;
        else if ((lead & 0xF8) == 0xF0)
            length = 4;
        else
            return false;
        // A sequence cut off by the end of the string fails; i < s.size() holds here, so the
        // subtraction cannot wrap.
        if (s.size() - i < length)
            return false;
        // Each following byte must have the form 10xxxxxx.
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// A missing key and an empty value both come back as the empty default, so the tests treat both as
// a fault.
std::string ValueOf(int id, const char* section, const char* key) {
    return platform::get_profile_string(section, key, "", LanguageFile(id));
}

}  // namespace

TEST(ShippedSettings, StartWithAutomaticLanguageAndNameFourDistinctFiles) {
    const std::string settings = SettingsFile();
    ASSERT_TRUE(std::filesystem::exists(settings)) << settings;
    // -1 lets a Simplified Chinese system start in Chinese without a choice.
    EXPECT_EQ(platform::get_profile_int("LANGUAGE", "Language", 99, settings.c_str()), -1);
    // Excel operation type and card number mode start at 0; the 99 defaults make a missing key
    // fail the check.
    EXPECT_EQ(platform::get_profile_int("LANGUAGE", "ExcelOperationType", 99, settings.c_str()), 0);
    EXPECT_EQ(platform::get_profile_int("LANGUAGE", "CardNumType", 99, settings.c_str()), 0);

    std::set<std::string> files;
    // The loop assumes the four language ids are consecutive from English to Japanese. Requiring
    // four distinct paths catches two ids naming the same file.
    for (int id = LANGUAGE_ENGLISH; id <= LANGUAGE_JAPANESE; ++id) {
        const std::string file = LanguageFile(id);
        ASSERT_FALSE(file.empty()) << "no file named for language " << id;
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
        files.insert(file);
    }
    EXPECT_EQ(files.size(), 4u);
}

class ShippedLanguageFile : public ::testing::TestWithParam<int> {};

// Runs once per language: every key of every section must have a non-empty value below
// LANGUAGE_TEXT_SIZE bytes that passes IsValidUtf8.
TEST_P(ShippedLanguageFile, HasEveryCatalogueKeyAsShortValidUtf8) {
    const int id = GetParam();
    for (const CatalogueSection& s : Catalogue()) {
        for (const char* key : s.keys) {
            const std::string value = ValueOf(id, s.section, key);
            EXPECT_FALSE(value.empty()) << "[" << s.section << "] " << key;
            // The lookup buffer holds 199 bytes; anything longer would be cut.
            EXPECT_LT(value.size(), static_cast<std::size_t>(LANGUAGE_TEXT_SIZE)) << "[" << s.section << "] " << key;
            EXPECT_TRUE(IsValidUtf8(value)) << "[" << s.section << "] " << key;
        }
    }
}

// Indexes the names by the parameter value, so the ids must be 0 to 3 in the order English,
// Simplified Chinese, Traditional Chinese, Japanese.
std::string LanguageName(const ::testing::TestParamInfo<int>& info) {
    static const char* const names[] = {"English", "SimplifiedChinese", "TraditionalChinese", "Japanese"};
    return names[info.param];
}

// Each language file gets its own test instance, named by LanguageName.
INSTANTIATE_TEST_SUITE_P(AllLanguages, ShippedLanguageFile,
                         ::testing::Values(LANGUAGE_ENGLISH, LANGUAGE_SIMPLIFIED_CHINESE,
                                           LANGUAGE_TRADITIONAL_CHINESE, LANGUAGE_JAPANESE),
                         LanguageName);

// The CJK files are easily mixed up when edited; each must use only its own
// character forms. The pairs are characters of this catalogue whose
// Simplified and Traditional forms differ.
TEST(ShippedCjkFiles, UseTheirOwnCharacterForms) {
    // Each pair holds a Simplified form and its Traditional counterpart. A Simplified value must
    // contain no Traditional form of any pair, and a Traditional value no Simplified form.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"设", "設"}, {"录", "錄"}, {"删", "刪"}, {"编", "編"}, {"辑", "輯"}, {"导", "導"}, {"选", "選"},
        {"择", "擇"}, {"态", "態"}, {"机", "機"}, {"为", "為"}, {"请", "請"}, {"时", "時"}, {"间", "間"},
        {"结", "結"}, {"码", "碼"}, {"号", "號"}, {"类", "類"}, {"验", "驗"}, {"证", "證"}, {"门", "門"},
        {"开", "開"}, {"总", "總"}, {"数", "數"}, {"语", "語"}, {"简", "簡"}, {"体", "體"}, {"软", "軟"},
        {"启", "啟"}, {"动", "動"}, {"线", "線"}, {"执", "執"}, {"单", "單"}, {"认", "認"}, {"进", "進"},
        {"韦", "韋"}, {"图", "圖"}, {"龄", "齡"}, {"话", "話"}, {"账", "帳"}, {"继", "繼"}, {"续", "續"},
        {"关", "關"},
    };
    // Forms Japanese writes differently from either Chinese script (Japanese
    // shares 体, 号, 数, 机 with Simplified and 設, 時, 開... with Traditional).
    const std::vector<std::string> notJapanese = {
        "设", "录", "删", "编", "辑", "导", "选", "择", "态", "为", "请", "时", "间", "结", "码", "类", "验",
        "证", "门", "开", "总", "语", "简", "软", "启", "动", "线", "执", "单", "认", "进", "图", "龄", "话",
        "账", "继", "续", "关", "錄", "驗", "證", "總", "數", "體", "號", "啟", "單", "圖", "齡", "繼", "續",
        "擇", "刪",
    };
    // Every catalogue key is read from the three CJK files and checked against every pair and
    // every listed form.
    for (const CatalogueSection& s : Catalogue()) {
        for (const char* key : s.keys) {
            const std::string simplified = ValueOf(LANGUAGE_SIMPLIFIED_CHINESE, s.section, key);
            const std::string traditional = ValueOf(LANGUAGE_TRADITIONAL_CHINESE, s.section, key);
            const std::string japanese = ValueOf(LANGUAGE_JAPANESE, s.section, key);
            for (const auto& [simplifiedForm, traditionalForm] : pairs) {
                // Searching raw UTF-8 bytes for a whole character cannot match inside another
                // character, since a continuation byte never equals a lead byte.
                EXPECT_EQ(simplified.find(traditionalForm), std::string::npos)
                    << "Simplified [" << s.section << "] " << key << " has " << traditionalForm;
                EXPECT_EQ(traditional.find(simplifiedForm), std::string::npos)
                    << "Traditional [" << s.section << "] " << key << " has " << simplifiedForm;
            }
            // The Japanese value must contain none of the listed forms, whether Simplified or
            // Traditional.
            for (const std::string& form : notJapanese)
                EXPECT_EQ(japanese.find(form), std::string::npos)
                    << "Japanese [" << s.section << "] " << key << " has " << form;
        }
    }
}
