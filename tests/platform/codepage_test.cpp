/*
 * Checks conversion between UTF-8 and the system's legacy codeset, through string, fixed-buffer
 * and in-place forms, and the mapping of locale names to language ids and ANSI code pages. Each
 * conversion test installs a codeset through a Codeset guard, whose destructor hands the choice
 * back to the real system even when an expectation fails. The buffer forms return the length
 * written without the NUL and must not touch bytes at or past the size they are given. The locale
 * tests change LANG and the LC_* variables behind SavedEnv guards that restore them on exit.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

// Sets the injected codeset for one test and always restores the real one.
class Codeset {
public:
    explicit Codeset(const char* name) { platform::set_system_codeset_override(name); }
    ~Codeset() { platform::set_system_codeset_override(nullptr); }
};

const std::string kChineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
const std::string kEmoji = "\xF0\x9F\x98\x80";                 // no legacy codeset holds it

TEST(Codepage, LegacyCodesetsRoundTrip) {
    const std::pair<const char*, std::string> cases[] = {
        {"GBK", "\xD6\xD0\xCE\xC4"},
        {"BIG5", "\xA4\xA4\xA4\xE5"},
        {"SHIFT_JIS", "\x92\x86\x95\xB6"},
    };
    for (const auto& [codeset, encoded] : cases) {
        SCOPED_TRACE(codeset);
        Codeset cs(codeset);
        // None of these legacy names counts as UTF-8, and system_codeset reports the injected name
        // exactly as given.
        EXPECT_FALSE(platform::system_codeset_is_utf8());
        EXPECT_EQ(platform::system_codeset(), codeset);
        const std::string text = "id " + kChineseUtf8 + "!";
        EXPECT_EQ(platform::utf8_to_system(text), "id " + encoded + "!");
        EXPECT_EQ(platform::system_to_utf8("id " + encoded + "!"), text);

        char out[32];
        // The counted form returns the string length of the result: 3 bytes for "id ", 4 for the
        // encoded pair and 1 for "!", 8 in all. The NUL is written but not counted.
        EXPECT_EQ(platform::utf8_to_system(text.c_str(), out, sizeof out), encoded.size() + 4);
        EXPECT_EQ(std::string(out), "id " + encoded + "!");
    }
}

TEST(Codepage, UnconvertibleAndMalformedBecomeQuestionMarks) {
    Codeset cs("GBK");
    // One '?' per character, whatever its length in UTF-8.
    EXPECT_EQ(platform::utf8_to_system("a" + kEmoji + "b"), "a?b");
    // \xFF cannot begin any UTF-8 sequence, so it too becomes a single '?'.
    EXPECT_EQ(platform::utf8_to_system("a\xFF" "b"), "a?b");
    EXPECT_EQ(platform::utf8_to_system("\xC3\xA9"), "\xA8\xA6");  // GBK does hold é
    // A lead byte followed by ASCII is no GBK character.
    EXPECT_EQ(platform::system_to_utf8("x\xD6" "1"), "x?1");
    // A character cut off by the end of the input is not a character.
    EXPECT_EQ(platform::utf8_to_system("ab\xE4\xB8"), "ab");
}

// The output size is a hard limit, and the output ends between characters.
TEST(Codepage, SmallOutputIsNeverOverrunNorCutMidCharacter) {
    struct Case {
        const char* codeset;
        bool from_utf8;
        std::string in;
        std::size_t size;
        std::string expected;
    };
    const std::string gbk = "\xD6\xD0\xCE\xC4";
    // kChineseUtf8 holds two 3-byte characters, and each becomes 2 bytes in GBK. With size 3 only
    // the first GBK pair and the NUL fit, so size 5 is the first that holds both. The other way
    // round, sizes 4 and 7 are the steps. With "a" and the emoji, size 2 leaves no room for '?'
    // plus the NUL.
    const Case cases[] = {
        {"GBK", true, kChineseUtf8, 0, ""},
        {"GBK", true, kChineseUtf8, 1, ""},
        {"GBK", true, kChineseUtf8, 2, ""},
        {"GBK", true, kChineseUtf8, 3, "\xD6\xD0"},
        {"GBK", true, kChineseUtf8, 4, "\xD6\xD0"},
        {"GBK", true, kChineseUtf8, 5, gbk},
        {"GBK", true, "a" + kEmoji, 2, "a"},
        {"GBK", true, "a" + kEmoji, 3, "a?"},
        {"GBK", false, gbk, 3, ""},
        {"GBK", false, gbk, 4, "\xE4\xB8\xAD"},
        {"GBK", false, gbk, 6, "\xE4\xB8\xAD"},
        {"GBK", false, gbk, 7, kChineseUtf8},
        {"UTF-8", true, kChineseUtf8, 3, ""},
        {"UTF-8", true, kChineseUtf8, 4, "\xE4\xB8\xAD"},
        {"UTF-8", false, kChineseUtf8, 7, kChineseUtf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codeset) + " size " + std::to_string(c.size) + (c.from_utf8 ? " to" : " from"));
        Codeset cs(c.codeset);
        char out[16];
        // Prefilling with '#' lets the last check see whether any byte from index size onward was
        // written.
        std::memset(out, '#', sizeof out);
        const std::size_t n = c.from_utf8 ? platform::utf8_to_system(c.in.c_str(), out, c.size)
                                          : platform::system_to_utf8(c.in.c_str(), out, c.size);
        EXPECT_EQ(n, c.expected.size());
        // With size 0 not even a NUL may be written, so out holds no string to compare.
        if (c.size > 0) {
            EXPECT_EQ(std::string(out), c.expected);
        }
        // out[c.size] is the first byte outside the allowed area. The largest size is 7, which
        // stays inside the 16-byte array.
        EXPECT_EQ(out[c.size], '#') << "wrote past the output";
    }
}

// Each of these names, including the C-locale codeset name, makes the layer treat the system as
// UTF-8 and report "UTF-8".
TEST(Codepage, PosixLocaleIsUtf8Identity) {
    for (const char* name : {"ANSI_X3.4-1968", "UTF-8", "utf8"}) {
        Codeset cs(name);
        EXPECT_TRUE(platform::system_codeset_is_utf8()) << name;
        EXPECT_EQ(platform::system_codeset(), "UTF-8");
        EXPECT_EQ(platform::utf8_to_system(kChineseUtf8 + "x"), kChineseUtf8 + "x");
        // Identity conversion still checks its input: the stray \xFF becomes '?'.
        EXPECT_EQ(platform::system_to_utf8("\xFF" "x"), "?x");
    }
}

TEST(Codepage, InPlaceFieldWithoutNul) {
    Codeset cs("GBK");
    // A 7-byte field filled to the brim: UTF-8 中文 and one 'z', no NUL.
    char field[8];
    std::memcpy(field, (kChineseUtf8 + "z").data(), 7);
    field[7] = '#';
    // The same 7 bytes are the whole input and the whole output room. The GBK result is 5 bytes
    // plus a NUL, which fits, and field[7] stays '#'.
    EXPECT_EQ(platform::utf8_to_system_in_place(field, 7), 5u);
    EXPECT_STREQ(field, "\xD6\xD0\xCE\xC4z");
    EXPECT_EQ(field[7], '#');
    // Back to UTF-8 it needs 8 bytes with the NUL and gets 7: the 'z' goes.
    EXPECT_EQ(platform::system_to_utf8_in_place(field, 7), 6u);
    EXPECT_EQ(std::string(field), kChineseUtf8);
    EXPECT_EQ(field[7], '#');
}

TEST(Codepage, LanguageIdsAndCodePageFromLocaleName) {
    struct Case {
        const char* locale;
        std::uint16_t lang_id;
        unsigned code_page;
    };
    // C, POSIX, C.UTF-8, the empty name and the unknown xx_YY all get the same values as
    // en_US.UTF-8, and a bare zh gets those of zh_CN. Codeset suffixes and @euro do not change the
    // result, so zh_CN.UTF-8 still reports the code page of zh_CN.GBK.
    const Case cases[] = {
        {"zh_CN.GBK", 2052, 936},    {"zh_CN.UTF-8", 2052, 936}, {"zh_SG", 4100, 936},
        {"zh_TW.BIG5", 1028, 950},   {"zh_HK.UTF-8", 3076, 950}, {"zh", 2052, 936},
        {"ja_JP.UTF-8", 1041, 932},  {"ko_KR.EUC-KR", 1042, 949}, {"en_US.UTF-8", 1033, 1252},
        {"en_GB", 2057, 1252},       {"de_DE@euro", 1031, 1252}, {"ru_RU.KOI8-R", 1049, 1251},
        {"pl_PL", 1045, 1250},       {"C", 1033, 1252},          {"POSIX", 1033, 1252},
        {"C.UTF-8", 1033, 1252},     {"", 1033, 1252},           {"xx_YY", 1033, 1252},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::lang_id_for_locale(c.locale), c.lang_id) << c.locale;
        EXPECT_EQ(platform::ansi_code_page_for_locale(c.locale), c.code_page) << c.locale;
    }
}

// Records whether an environment variable was set, and its value, then restores exactly that state
// on destruction, unsetting the variable if it was absent. Only the name pointer is kept, so the
// name must outlive the guard; string literals do here.
class SavedEnv {
public:
    explicit SavedEnv(const char* name) : name_(name) {
        if (const char* v = getenv(name)) value_ = v;
    }
    ~SavedEnv() {
        if (value_) setenv(name_, value_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> value_;
};

TEST(Codepage, SystemAndUserIdsFollowTheirCategories) {
    // Every variable changed below is saved so the process environment ends as it began.
    SavedEnv all("LC_ALL"), ctype("LC_CTYPE"), messages("LC_MESSAGES"), lang("LANG");
    unsetenv("LC_ALL");
    setenv("LANG", "ja_JP.UTF-8", 1);
    setenv("LC_CTYPE", "zh_CN.GBK", 1);
    setenv("LC_MESSAGES", "en_US.UTF-8", 1);
    // The system id and ansi_code_page follow LC_CTYPE, while the user id follows LC_MESSAGES.
    // Each category variable wins over LANG here: 2052 from zh_CN.GBK against 1033 from
    // en_US.UTF-8.
    EXPECT_EQ(platform::system_default_lang_id(), 2052);
    EXPECT_EQ(platform::ansi_code_page(), 936u);
    EXPECT_EQ(platform::user_default_lang_id(), 1033);

    unsetenv("LC_CTYPE");
    unsetenv("LC_MESSAGES");
    // With both category variables gone, both ids fall back to LANG's ja_JP.UTF-8.
    EXPECT_EQ(platform::system_default_lang_id(), 1041);
    EXPECT_EQ(platform::user_default_lang_id(), 1041);

    setenv("LC_ALL", "zh_TW.BIG5", 1);
    // LC_ALL wins over LANG for the user id.
    EXPECT_EQ(platform::user_default_lang_id(), 1028);

    // The override replaces the environment for all three lookups until it is cleared with
    // nullptr. Once it is cleared, LC_ALL's zh_TW.BIG5 decides the code page again, giving 950.
    platform::set_locale_name_override("zh_CN.GBK");
    EXPECT_EQ(platform::system_default_lang_id(), 2052);
    EXPECT_EQ(platform::user_default_lang_id(), 2052);
    EXPECT_EQ(platform::ansi_code_page(), 936u);
    platform::set_locale_name_override(nullptr);
    EXPECT_EQ(platform::ansi_code_page(), 950u);
}

}  // namespace
