/*
 * Tests the INI profile functions: get_profile_string in buffer and std::string forms,
 * get_profile_int, and write_profile_string, which creates, replaces or deletes entries. Reads
 * follow the rules the cases spell out: names match regardless of case and surrounding blanks, the
 * first matching section and key win, and a null section or key lists names. Writes keep a file's
 * BOM, line ends and other text, refuse input that would break the format, leave no temporary
 * file, and lose no entry under concurrent writers. Each test gets a directory named after the
 * process id and the test.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::get_profile_int;
using platform::get_profile_string;
using platform::write_profile_string;

// A file as a Windows editor leaves it: BOM, CRLF, a comment, a duplicate
// key, a duplicate section and a key without "=".
const std::string kFixture =
    "\xEF\xBB\xBF; devices\r\n"
    "[DEVINFO]\r\n"
    "Count = 2 \r\n"
    "DEVICEIP1=192.168.1.10\r\n"
    "deviceip1=second-is-ignored\r\n"
    "  USERNAME1 =  admin\t\r\n"
    "PASSWORD1=\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Half=\"abc\r\n"
    "NoEquals\r\n"
    "\r\n"
    "[ devinfo ]\r\n"
    "Extra=in-the-second-section\r\n"
    "\r\n"
    "[LANGUAGE]\r\n"
    "Language=-1\r\n"
    "0=English\r\n";

// Gives each test a fresh directory and a config.ini path in it. put and contents write and read
// bytes unchanged. get reads through a 256-byte buffer and checks that the returned count equals
// the string length.
class Profile : public ::testing::Test {
protected:
    void SetUp() override {
        // The test name makes the directory unique per test within one process.
        dir_ = fs::temp_directory_path() / ("profile_test." + std::to_string(getpid()) + "." +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        path_ = (dir_ / "config.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    void put(const std::string& content) { std::ofstream(path_, std::ios::binary) << content; }
    std::string contents() const {
        std::ifstream f(path_, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string get(const char* section, const char* key, const char* def = "") const {
        char buf[256];
        const std::size_t n = get_profile_string(section, key, def, buf, sizeof buf, path_.c_str());
        EXPECT_EQ(n, std::strlen(buf));
        return buf;
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(Profile, ReadsWithWindowsLookupRules) {
    put(kFixture);
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        std::string expected;
    };
    // Quotes are removed only as a matching pair at both ends, single or double, so Half keeps its
    // lone opening quote.
    const Case cases[] = {
        {"DEVINFO", "Count", "", "2"},
        {"devinfo", "DEVICEIP1", "", "192.168.1.10"},           // first match wins
        {" DEVINFO ", " username1 ", "", "admin"},              // names and values trimmed
        {"DEVINFO", "PASSWORD1", "dflt", ""},                   // present but empty: not the default
        {"DEVINFO", "Quoted", "", "  spaced  "},                // one pair of quotes removed
        {"DEVINFO", "Single", "", "x"},
        {"DEVINFO", "Half", "", "\"abc"},
        {"DEVINFO", "NoEquals", "dflt", "dflt"},                // a key without "=" has no value
        {"DEVINFO", "Extra", "dflt", "dflt"},                   // only the first matching section
        {"DEVINFO", "; devices", "dflt", "dflt"},               // comments are no keys
        {"DEVINFO", "Missing", "def  ", "def"},                 // default loses trailing blanks
        {"DEVINFO", "Missing", nullptr, ""},
        {"NOSECTION", "Count", "d", "d"},
        {"LANGUAGE", "0", "", "English"},
    };
    for (const auto& c : cases) EXPECT_EQ(get(c.section, c.key, c.def), c.expected) << c.section << "/" << c.key;

    // The std::string form takes the path as a string and returns the value, or the default when
    // the key is missing.
    EXPECT_EQ(get_profile_string("DEVINFO", "count", "", path_), "2");
    EXPECT_EQ(get_profile_string("DEVINFO", "nothing", "fallback", path_), "fallback");
}

TEST_F(Profile, MissingFileReadsAsDefault) {
    EXPECT_EQ(get("DEVINFO", "Count", "0"), "0");
    EXPECT_EQ(get_profile_int("DEVINFO", "Count", -1, path_.c_str()), -1);
    EXPECT_EQ(get_profile_string("LANGUAGE", "1", "", (dir_ / "nodir" / "x.ini").string()), "");
    char buf[8] = "keep";
    // Null section and key ask for the section list. A missing file gives an empty list, written
    // as a lone NUL, and the file is not created.
    EXPECT_EQ(get_profile_string(nullptr, nullptr, "", buf, sizeof buf, path_.c_str()), 0u);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_FALSE(fs::exists(path_));
}

TEST_F(Profile, SmallBufferTruncatesAndTerminates) {
    put("[S]\nIP=192.168.1.10\n");
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    // Size 5 holds 4 characters plus the NUL, and buf[5] stays '#'.
    EXPECT_EQ(get_profile_string("S", "IP", "", buf, 5, path_.c_str()), 4u);
    EXPECT_STREQ(buf, "192.");
    EXPECT_EQ(buf[5], '#');
    // Size 1 holds only the NUL. Size 0 below writes nothing at all.
    EXPECT_EQ(get_profile_string("S", "IP", "", buf, 1, path_.c_str()), 0u);
    EXPECT_EQ(buf[0], '\0');
    buf[0] = '#';
    EXPECT_EQ(get_profile_string("S", "IP", "", buf, 0, path_.c_str()), 0u);
    EXPECT_EQ(buf[0], '#');
    // The default is truncated the same way: 4 bytes give "def".
    EXPECT_EQ(get_profile_string("S", "none", "defaultvalue", buf, 4, path_.c_str()), 3u);
    EXPECT_STREQ(buf, "def");
}

TEST_F(Profile, EnumeratesSectionsAndKeys) {
    put(kFixture);
    char buf[64];
    std::size_t n = get_profile_string(nullptr, nullptr, "", buf, sizeof buf, path_.c_str());
    // Sections come in file order, each ending in a NUL, with one more NUL after the last. "[
    // devinfo ]" is listed trimmed and separately. n counts everything except that final NUL: 25
    // of the 26 bytes.
    EXPECT_EQ(std::string(buf, n + 1), std::string("DEVINFO\0devinfo\0LANGUAGE\0\0", 26));
    n = get_profile_string("language", nullptr, "", buf, sizeof buf, path_.c_str());
    // Naming a section lists its keys in the same layout, and the section name matches regardless
    // of case.
    EXPECT_EQ(std::string(buf, n + 1), std::string("Language\0" "0\0\0", 12));
    // A list that does not fit is cut and still ends in two NULs.
    std::memset(buf, '#', sizeof buf);
    n = get_profile_string(nullptr, nullptr, "", buf, 12, path_.c_str());
    EXPECT_EQ(n, 10u);
    // Of 12 bytes, "DEVINFO" and its NUL take 8. The next name is cut to "de" to leave room for
    // its NUL and the final one, giving n = 10.
    EXPECT_EQ(std::string(buf, 12), std::string("DEVINFO\0de\0\0", 12));
    EXPECT_EQ(buf[12], '#');
}

TEST_F(Profile, ParsesIntegersLikeWindows) {
    struct Case {
        const char* value;
        int expected;
    };
    // Parsing stops at the first non-digit and keeps the low 32 bits. 4294967296 is 2^32 and gives
    // 0, 4294967297 gives 1, and 2147483648 wraps to INT32_MIN. A lowercase 0x, 0b or 0o switches
    // the base, but 0X10 reads as 0 and 0o8 has no octal digit. A lone leading 0 stays decimal, so
    // 019 is 19.
    const Case cases[] = {
        {"1", 1},          {"-1", -1},          {"+1", 1},           {"1x", 1},
        {"-1x", -1},       {"42A94967297", 42}, {"B4294967297", 0},  {"abc", 0},
        {"4294967296", 0}, {"4294967297", 1},   {"-4294967297", -1}, {"2147483648", INT32_MIN},
        {"0x1F", 31},      {"0x1f", 31},        {"-0x10", -16},      {"0xFFFFFFFF", -1},
        {"0X10", 0},       {"0x", 0},           {"0b101", 5},        {"0o17", 15},
        {"0o8", 0},        {"019", 19},         {"\"7\"", 7},
        // Read through a 30-byte buffer: the last digit is cut off.
        {"0000000000000000000000000000001", 0},
    };
    std::string file = "[S]\n";
    // Every case gets its own key k0, k1, and so on in one section, so one file serves them all.
    for (std::size_t i = 0; i < std::size(cases); ++i) file += "k" + std::to_string(i) + "=" + cases[i].value + "\n";
    file += "empty=\n";
    put(file);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(get_profile_int("S", ("k" + std::to_string(i)).c_str(), 99, path_.c_str()), cases[i].expected)
            << cases[i].value;
    // An empty value gives the default here, unlike get_profile_string, which returns the empty
    // value.
    EXPECT_EQ(get_profile_int("S", "empty", 99, path_.c_str()), 99);
    EXPECT_EQ(get_profile_int("S", "missing", -1, path_.c_str()), -1);
}

TEST_F(Profile, WriteCreatesFileAndSection) {
    ASSERT_TRUE(write_profile_string("DEVINFO", "Count", "1", path_.c_str()));
    ASSERT_TRUE(write_profile_string("DEVINFO", "DEVICEIP1", "10.0.0.1", path_.c_str()));
    ASSERT_TRUE(write_profile_string("LANGUAGE", "Language", "2", path_.c_str()));
    // A new file gets LF line ends. Keys are appended under their section, and a new section
    // follows a blank line.
    EXPECT_EQ(contents(), "[DEVINFO]\nCount=1\nDEVICEIP1=10.0.0.1\n\n[LANGUAGE]\nLanguage=2\n");
    // A missing parent directory is not created, and the write fails.
    EXPECT_FALSE(write_profile_string("S", "k", "v", (dir_ / "nodir" / "x.ini").string().c_str()));
}

TEST_F(Profile, RewriteKeepsBomLineEndsAndEverythingElse) {
    put(kFixture);
    ASSERT_TRUE(write_profile_string("devinfo", "deviceip1", "10.0.0.1", path_.c_str()));  // first match, spelling kept
    ASSERT_TRUE(write_profile_string("DEVINFO", "DEVICEIP2", "10.0.0.2", path_.c_str()));  // after the last entry
    ASSERT_TRUE(write_profile_string("DEVINFO", "PASSWORD1", nullptr, path_.c_str()));     // delete a key
    ASSERT_TRUE(write_profile_string("devinfo", nullptr, nullptr, path_.c_str()));         // delete the first section
    ASSERT_TRUE(write_profile_string("NEW", "k", "v", path_.c_str()));
    ASSERT_TRUE(write_profile_string("GONE", "k", nullptr, path_.c_str()));  // nothing to delete
    // Deleting a section removes its header, its lines and the blank line after them. GONE is not
    // created by a delete, and NEW uses the file's CRLF.
    EXPECT_EQ(contents(),
              "\xEF\xBB\xBF; devices\r\n"
              "[ devinfo ]\r\n"
              "Extra=in-the-second-section\r\n"
              "\r\n"
              "[LANGUAGE]\r\n"
              "Language=-1\r\n"
              "0=English\r\n"
              "\r\n"
              "[NEW]\r\n"
              "k=v\r\n");

    // The second run checks that one replacement and one append change only those lines and leave
    // every other byte of the fixture as it was.
    put(kFixture);
    ASSERT_TRUE(write_profile_string("devinfo", "deviceip1", "10.0.0.1", path_.c_str()));
    ASSERT_TRUE(write_profile_string("DEVINFO", "DEVICEIP2", "10.0.0.2", path_.c_str()));
    std::string expected = kFixture;
    expected.replace(expected.find("DEVICEIP1=192.168.1.10"), 22, "DEVICEIP1=10.0.0.1");
    // The new key goes after NoEquals, the last non-blank line of the section, before the blank
    // line.
    expected.replace(expected.find("NoEquals\r\n") + 10, 0, "DEVICEIP2=10.0.0.2\r\n");
    EXPECT_EQ(contents(), expected);
}

TEST_F(Profile, ValuesReadBackAsWritten) {
    const char* values[] = {"plain", "", "  lead", "trail ", "\"q\"", "'q'", "\"", "\"\"", "a=b", ";x", "[x]",
                            "中文"};
    // Each value, with its blanks, quotes, '=', ';', brackets or non-ASCII bytes, must come back
    // unchanged, so the writer must store it in a form the reader returns as written.
    for (const char* v : values) {
        ASSERT_TRUE(write_profile_string("S", "k", v, path_.c_str())) << v;
        EXPECT_EQ(get("S", "k", "dflt"), v);
    }
}

TEST_F(Profile, RefusesWritesThatWouldBreakTheFile) {
    put("[S]\nk=v\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {nullptr, "k", "v"}, {"S", "k", "two\nlines"}, {"S", "k", "cr\r"}, {"S", "a=b", "v"}, {"S", "[x]", "v"},
        {"S", ";c", "v"},    {"S", "", "v"},            {"S]", "k", "v"}, {"", "k", "v"},   {"S\n", "k", "v"},
    };
    // Refused: a null or empty section or key, a key holding '=' or starting with '[' or ';', a
    // section holding ']', and a line break in the section or value. The file stays byte for byte
    // as it was.
    for (const auto& c : cases) EXPECT_FALSE(write_profile_string(c.section, c.key, c.value, path_.c_str()));
    EXPECT_EQ(contents(), "[S]\nk=v\n");
    // A file that exists but cannot be read is never replaced.
    EXPECT_FALSE(write_profile_string("S", "k", "v", dir_.string().c_str()));
}

TEST_F(Profile, RewriteKeepsModeAndWritesThroughLinks) {
    put("[S]\nk=v\n");
    ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
    const std::string link = (dir_ / "link.ini").string();
    fs::create_symlink("config.ini", link);
    // The write goes through the link: the link stays a link, config.ini gets the new text, and
    // its 0640 mode survives the rewrite.
    ASSERT_TRUE(write_profile_string("S", "k", "w", link.c_str()));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contents(), "[S]\nk=w\n");
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(Profile, ConcurrentWritersLoseNoEntry) {
    constexpr int kThreads = 6;
    constexpr int kKeys = 25;
    // Two spellings of the same file must share one lock.
    const std::string other = (dir_ / "." / "config.ini").string();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Odd threads use the dotted path and even ones the plain path.
            const std::string& p = t % 2 ? other : path_;
            for (int k = 0; k < kKeys; ++k) {
                // Thread t writes keys t*25 to t*25+24, so the 6 threads write 150 distinct keys.
                const std::string key = "DEVICEIP" + std::to_string(t * kKeys + k);
                EXPECT_TRUE(write_profile_string("DEVINFO", key.c_str(), key.c_str(), p.c_str()));
                // Readers run beside the writers and always see a whole file.
                EXPECT_EQ(get_profile_string("DEVINFO", key, "", p), key);
            }
        });
    for (auto& t : threads) t.join();
    // Every key from every thread must be in the final file, which catches a writer that rewrote
    // the file from a stale read.
    for (int i = 0; i < kThreads * kKeys; ++i) {
        const std::string key = "DEVICEIP" + std::to_string(i);
        EXPECT_EQ(get_profile_string("DEVINFO", key, "", path_), key);
    }
}

}  // namespace
