// Language selection and text lookup of the tool's catalogue, on small
// language folders made per test and on the shipped files.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ombrixtool/core/inifile.h"
#include "ombrixtool/core/language.h"
#include "platform/codepage.h"
#include "shipped_language_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr SystemLanguageInfo kPrcGbk{2052, 2052, 936};
constexpr SystemLanguageInfo kPrcUtf8{2052, 2052, 65001};
constexpr SystemLanguageInfo kPrcSystemEnglishUser{2052, 1033, 936};
constexpr SystemLanguageInfo kTaiwan{1028, 1028, 950};
constexpr SystemLanguageInfo kJapan{1041, 1041, 932};
constexpr SystemLanguageInfo kUnitedStates{1033, 1033, 1252};
constexpr SystemLanguageInfo kGermany{1031, 1031, 1252};

// A throw-away language folder; the platform overrides are put back so that
// one test's locale never leaks into another.
class LanguageFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ombrix-language-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        platform::set_system_codeset_override(nullptr);
        platform::set_locale_name_override(nullptr);
        CLanguage::Instance().SelectLanguage(LANGUAGE_ENGLISH, "/nonexistent", kUnitedStates);
        fs::remove_all(dir_);
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    // Settings naming one file per language, and those four files, each with
    // its own caption for "Add Device" so the chosen one is recognisable.
    void WriteFourLanguages() {
        Write(LANGUAGE_SETTINGS_FILE, "[LANGUAGE]\r\nLanguage=-1\r\n0=en\r\n1=zhs\r\n2=zht\r\n3=ja\r\n");
        Write("en.ini", "[Main Interface]\nAdd Device=Add Device\n");
        Write("zhs.ini", "[Main Interface]\nAdd Device=添加设备\n");
        Write("zht.ini", "[Main Interface]\nAdd Device=新增設備\n");
        Write("ja.ini", "[Main Interface]\nAdd Device=デバイス追加\n");
    }
    std::string AddDeviceCaption() { return CLanguage::Instance().TextUtf8("Main Interface", "Add Device"); }

    std::string dir_;
};

}  // namespace

TEST(ChooseLanguageId, FollowsSettingAndSystemLanguage) {
    struct Case {
        int setting;
        SystemLanguageInfo sys;
        int expected;
    };
    const Case cases[] = {
        // No choice made: only a Simplified Chinese system with the GBK code page
        // starts in Chinese; every other system, Chinese or not, in English.
        {-1, kPrcGbk, LANGUAGE_SIMPLIFIED_CHINESE},
        {-1, kPrcUtf8, LANGUAGE_ENGLISH},
        {-1, kPrcSystemEnglishUser, LANGUAGE_ENGLISH},
        {-1, {1033, 2052, 936}, LANGUAGE_ENGLISH},
        {-1, kTaiwan, LANGUAGE_ENGLISH},
        {-1, kJapan, LANGUAGE_ENGLISH},
        {-1, kUnitedStates, LANGUAGE_ENGLISH},
        {-1, kGermany, LANGUAGE_ENGLISH},
        // Simplified Chinese needs a Chinese system and user, whatever the code page.
        {1, kPrcGbk, LANGUAGE_SIMPLIFIED_CHINESE},
        {1, kPrcUtf8, LANGUAGE_SIMPLIFIED_CHINESE},
        {1, kPrcSystemEnglishUser, LANGUAGE_ENGLISH},
        {1, kUnitedStates, LANGUAGE_ENGLISH},
        {1, kTaiwan, LANGUAGE_ENGLISH},
        // Traditional Chinese and Japanese are taken as chosen, anywhere.
        {2, kUnitedStates, LANGUAGE_TRADITIONAL_CHINESE},
        {2, kPrcGbk, LANGUAGE_TRADITIONAL_CHINESE},
        {3, kUnitedStates, LANGUAGE_JAPANESE},
        {3, kTaiwan, LANGUAGE_JAPANESE},
        // English, and every value the settings dialog never writes.
        {0, kPrcGbk, LANGUAGE_ENGLISH},
        {4, kJapan, LANGUAGE_ENGLISH},
        {7, kPrcGbk, LANGUAGE_ENGLISH},
        {-2, kPrcGbk, LANGUAGE_ENGLISH},
        {INT_MAX, kPrcGbk, LANGUAGE_ENGLISH},
        {INT_MIN, kPrcGbk, LANGUAGE_ENGLISH},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseLanguageId(c.setting, c.sys), c.expected)
            << "setting " << c.setting << ", system " << c.sys.systemLangId << ", user " << c.sys.userLangId
            << ", code page " << c.sys.ansiCodePage;
    }
}

TEST_F(LanguageFolder, OpensTheFileTheSettingsNameForTheChosenId) {
    WriteFourLanguages();
    struct Case {
        int setting;
        SystemLanguageInfo sys;
        const char* caption;
    };
    const Case cases[] = {
        {-1, kPrcGbk, "添加设备"},
        {-1, kTaiwan, "Add Device"},
        {0, kPrcGbk, "Add Device"},
        {1, kPrcGbk, "添加设备"},
        {2, kUnitedStates, "新增設備"},
        {3, kUnitedStates, "デバイス追加"},
        {9, kJapan, "Add Device"},
    };
    for (const Case& c : cases) {
        const int id = CLanguage::Instance().SelectLanguage(c.setting, dir_, c.sys);
        EXPECT_EQ(id, CLanguage::Instance().LanguageId());
        EXPECT_EQ(AddDeviceCaption(), c.caption) << "setting " << c.setting;
    }
    EXPECT_EQ(CLanguage::Instance().LanguageFilePath(), dir_ + "/en.ini");
}

// The locale stands in for the system's language settings.
TEST_F(LanguageFolder, AutomaticChoiceReadsTheLocale) {
    WriteFourLanguages();
    struct Case {
        const char* locale;
        const char* caption;
    };
    const Case cases[] = {
        {"zh_CN.GBK", "添加设备"},
        {"zh_TW.Big5", "Add Device"},
        {"ja_JP.UTF-8", "Add Device"},
        {"en_US.UTF-8", "Add Device"},
        {"C", "Add Device"},
    };
    for (const Case& c : cases) {
        platform::set_locale_name_override(c.locale);
        CLanguage::Instance().SelectLanguage(LANGUAGE_NONE, dir_);
        EXPECT_EQ(AddDeviceCaption(), c.caption) << c.locale;
    }
}

TEST_F(LanguageFolder, MissingSettingsFileOrLanguageFileGivesEmptyTexts) {
    char out[LANGUAGE_TEXT_SIZE];
    // No settings file at all.
    CLanguage::Instance().SelectLanguage(LANGUAGE_JAPANESE, dir_, kUnitedStates);
    EXPECT_EQ(CLanguage::Instance().LanguageFilePath(), "");
    EXPECT_STREQ(CLanguage::Instance().GetText("Main Interface", "Add Device", "", out), "");

    // The settings name no file for this id.
    Write(LANGUAGE_SETTINGS_FILE, "[LANGUAGE]\n0=en\n");
    Write("en.ini", "[Main Interface]\nAdd Device=Add Device\n");
    CLanguage::Instance().SelectLanguage(LANGUAGE_JAPANESE, dir_, kUnitedStates);
    EXPECT_EQ(AddDeviceCaption(), "");

    // The named file is not there.
    Write(LANGUAGE_SETTINGS_FILE, "[LANGUAGE]\n0=en\n3=missing\n");
    CLanguage::Instance().SelectLanguage(LANGUAGE_JAPANESE, dir_, kUnitedStates);
    EXPECT_EQ(AddDeviceCaption(), "");
    EXPECT_STREQ(CLanguage::Instance().GetText("Main Interface", "Add Device", "fallback", out), "fallback");

    // The file is there, the section or key is not.
    CLanguage::Instance().SelectLanguage(LANGUAGE_ENGLISH, dir_, kUnitedStates);
    EXPECT_EQ(AddDeviceCaption(), "Add Device");
    EXPECT_EQ(CLanguage::Instance().TextUtf8("Main Interface", "Edit Device"), "");
    EXPECT_EQ(CLanguage::Instance().TextUtf8("Tips", "Add Device"), "");
    EXPECT_STREQ(CLanguage::Instance().GetText("Tips", "Total", "", out), "");
}

TEST_F(LanguageFolder, LongValuesAreCutBetweenCharacters) {
    std::string ascii(300, 'a');
    std::string chinese;
    for (int i = 0; i < 70; ++i)
        chinese += "中";  // 210 bytes: 199 would end inside the 67th character
    Write(LANGUAGE_SETTINGS_FILE, "[LANGUAGE]\n0=en\n");
    Write("en.ini", "[Tips]\nascii=" + ascii + "\nchinese=" + chinese + "\n");
    platform::set_system_codeset_override("UTF-8");
    CLanguage::Instance().SelectLanguage(LANGUAGE_ENGLISH, dir_, kUnitedStates);

    char out[LANGUAGE_TEXT_SIZE + 8];
    std::fill(std::begin(out), std::end(out), '#');
    EXPECT_EQ(std::string(CLanguage::Instance().GetText("Tips", "ascii", "", out)), ascii.substr(0, 199));
    EXPECT_EQ(out[LANGUAGE_TEXT_SIZE], '#') << "wrote past the caller's 200 bytes";
    EXPECT_EQ(CLanguage::Instance().TextUtf8("Tips", "chinese"), chinese.substr(0, 66 * 3));
    platform::set_system_codeset_override("GBK");
    std::string gbk;
    for (int i = 0; i < 66; ++i)
        gbk += "\xD6\xD0";
    EXPECT_EQ(CLanguage::Instance().Text("Tips", "chinese"), gbk);
}

TEST_F(LanguageFolder, TextsComeOutInTheSystemCodePage) {
    Write(LANGUAGE_SETTINGS_FILE, "[LANGUAGE]\n1=zhs\n");
    Write("zhs.ini", "[Main Interface]\nAdd Device=添加设备\n[Tips]\nMixed=日本語カナ中文\n");
    platform::set_system_codeset_override("GBK");
    CLanguage::Instance().SelectLanguage(LANGUAGE_SIMPLIFIED_CHINESE, dir_, kPrcGbk);
    EXPECT_EQ(CLanguage::Instance().Text("Main Interface", "Add Device"), "\xCC\xED\xBC\xD3\xC9\xE8\xB1\xB8");
    // The front end that draws Unicode itself gets the file's own text.
    EXPECT_EQ(CLanguage::Instance().TextUtf8("Main Interface", "Add Device"), "添加设备");

    // A code page without the characters shows '?' for each one.
    platform::set_system_codeset_override("ISO-8859-1");
    EXPECT_EQ(CLanguage::Instance().Text("Main Interface", "Add Device"), "????");
}

TEST_F(LanguageFolder, MessageBoxButtonsCarryCatalogueTexts) {
    Write(LANGUAGE_SETTINGS_FILE, "[LANGUAGE]\n2=zht\n");
    Write("zht.ini", "[Main Interface]\nYES=是\nNO=否\nOK=確定\nCANCEL=取消\n");
    CLanguage::Instance().SelectLanguage(LANGUAGE_TRADITIONAL_CHINESE, dir_, kUnitedStates);
    EXPECT_EQ(CLanguage::Instance().MessageBoxButtonTextUtf8(6), "是");
    EXPECT_EQ(CLanguage::Instance().MessageBoxButtonTextUtf8(7), "否");
    EXPECT_EQ(CLanguage::Instance().MessageBoxButtonTextUtf8(1), "確定");
    EXPECT_EQ(CLanguage::Instance().MessageBoxButtonTextUtf8(2), "取消");
    // Abort, Retry, Ignore keep the box's own captions.
    EXPECT_EQ(CLanguage::Instance().MessageBoxButtonTextUtf8(3), "");
    EXPECT_EQ(CLanguage::Instance().MessageBoxButtonTextUtf8(4), "");
}

// Worker threads look texts up without a lock while the window thread does too.
TEST_F(LanguageFolder, ConcurrentLookupsAgree) {
    WriteFourLanguages();
    CLanguage::Instance().SelectLanguage(LANGUAGE_JAPANESE, dir_, kUnitedStates);
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (int i = 0; i < 200; ++i) {
                char out[LANGUAGE_TEXT_SIZE];
                if (std::string(CLanguage::Instance().GetText("Main Interface", "Add Device", "", out)) !=
                    platform::utf8_to_system("デバイス追加"))
                    ++mismatches[t];
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST_F(LanguageFolder, IniFileWithoutPathReadsNothing) {
    Write("a.ini", "[S]\ntext=value\nnumber=42\n");
    CIniFile file;
    char buf[16] = "untouched";
    EXPECT_FALSE(file.HasPath());
    EXPECT_EQ(file.ReadString("S", "text", "def", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(file.ReadInt("S", "number", -5), -5);

    file.SetPath((dir_ + "/a.ini").c_str());
    EXPECT_EQ(file.ReadString("S", "text", "def", buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "value");
    EXPECT_EQ(file.ReadString("S", "absent", "def", buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "def");
    EXPECT_EQ(file.ReadInt("S", "number", -5), 42);
    EXPECT_EQ(file.ReadInt("S", "absent", -5), -5);

    file.SetPath("");
    EXPECT_FALSE(file.HasPath());
    EXPECT_EQ(file.ReadInt("S", "number", -5), -5);
}

// The shipped files end to end: the settings as shipped let a Chinese system
// start in Chinese and every other system in English.
TEST_F(LanguageFolder, ShippedFilesFollowTheLocaleWhenNoLanguageIsSet) {
    platform::set_locale_name_override("zh_CN.GBK");
    CLanguage::Instance().SelectLanguage(LANGUAGE_NONE, ShippedLanguageDir());
    EXPECT_EQ(AddDeviceCaption(), "添加设备");
    platform::set_locale_name_override("en_GB.UTF-8");
    CLanguage::Instance().SelectLanguage(LANGUAGE_NONE, ShippedLanguageDir());
    EXPECT_EQ(AddDeviceCaption(), "Add Device");
}
