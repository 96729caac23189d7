// Update files checked against the server before an upload: the trailer of
// types 0, 7, 8 and 9, the header of type 16, unreadable files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Tarvik/RecordFields.h"
#include "Tarvik/UpdateFileCheck.h"

namespace {

// mkstemp turns the XXXXXX in the template into a unique name and creates the file, which the
// destructor removes. Each case gets its own file.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes)
    {
        char name[] = "/tmp/tarvik_update_XXXXXX";
        const int fd = ::mkstemp(name);
        m_path = name;
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            ::close(fd);
        }
    }
    ~TempFile() { std::remove(m_path.c_str()); }
    const char* path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

// 106 bytes whose last six are the trailer: four magic characters at 100 to 103, then b4 and b5. A
// different magic builds files that must fail.
std::vector<uint8_t> WithTrailer(uint8_t b4, uint8_t b5, const char* magic = "QZDV")
{
    std::vector<uint8_t> f(106, 0x55);
    for (int i = 0; i < 4; ++i)
        f[100 + static_cast<size_t>(i)] = static_cast<uint8_t>(magic[i]);
    f[104] = b4;
    f[105] = b5;
    return f;
}

// 200 bytes with ints at 0, 4 and 60. The type 16 cases pass only when the int at 4 is 16 and the
// ints at 0 and 60 are equal. 63 bytes is too short to hold the int at 60.
std::vector<uint8_t> Type16Header(int32_t first, int32_t type, int32_t last)
{
    std::vector<uint8_t> f(200, 0);
    tarvik::StoreLe32(f.data(), first);
    tarvik::StoreLe32(f.data() + 4, type);
    tarvik::StoreLe32(f.data() + 60, last);
    return f;
}

TEST(UpdateFileCheck, FilesAreJudgedByTheirTypeAgainstTheDevice)
{
    struct Case {
        const char* what;
        int32_t type;
        std::vector<uint8_t> file;
        int32_t deviceType;
        int32_t param3;
        bool suits;
    };
    // deviceType and param3 stand for what the server reported. Type 0 matches the trailer's b5,
    // and in the small-device rows also b4, against them. Types 7 and 8 check b4 alone and type 9
    // checks b5. Types 3 and 37 pass whatever their content, even an empty file.
    const Case cases[] = {
        {"'5' model takes only its own b5", 0, WithTrailer(0, 0x35), 0x35, 0, true},
        {"'5' model refuses a neighbour", 0, WithTrailer(0, 0x36), 0x35, 0, false},
        {"'0' model takes only its own b5", 0, WithTrailer(0, 0x30), 0x130, 0, true},
        {"family 0x4_: 0x40", 0, WithTrailer(0, 0x40), 0x47, 0, true},
        {"family 0x4_: 0x4F", 0, WithTrailer(0, 0x4F), 0x47, 0, true},
        {"family 0x4_: 0x50", 0, WithTrailer(0, 0x50), 0x47, 0, false},
        {"small device: b4 and b5", 0, WithTrailer(0x21, 0x09), 0x09, 0x3321, true},
        {"small device: wrong b4", 0, WithTrailer(0x22, 0x09), 0x09, 0x3321, false},
        {"small device: wrong b5", 0, WithTrailer(0x21, 0x08), 0x09, 0x3321, false},
        {"type 0 without magic", 0, WithTrailer(0, 0x35, "QZDW"), 0x35, 0, false},
        {"type 0 truncated", 0, {'Q', 'Z'}, 0x35, 0, false},
        {"type 7", 7, WithTrailer(0xFD, 0), 0, 0, true},
        {"type 7 wrong b4", 7, WithTrailer(0xFE, 0), 0, 0, false},
        {"type 8", 8, WithTrailer(0xFE, 0), 0, 0, true},
        {"type 8 wrong b4", 8, WithTrailer(0xFD, 0), 0, 0, false},
        {"type 9", 9, WithTrailer(0, 0xAA), 0, 0, true},
        {"type 9 wrong b5", 9, WithTrailer(0, 0xAB), 0, 0, false},
        {"type 16", 16, Type16Header(0x12345678, 16, 0x12345678), 0, 0, true},
        {"type 16 wrong type", 16, Type16Header(0x12345678, 17, 0x12345678), 0, 0, false},
        {"type 16 wrong end mark", 16, Type16Header(0x12345678, 16, 0), 0, 0, false},
        {"type 16 truncated", 16, std::vector<uint8_t>(63, 0), 0, 0, false},
        {"unchecked type", 3, {1}, 0, 0, true},
        {"type above 36", 37, {}, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(c.file);
        EXPECT_EQ(tarvik::UpdateFileSuits(c.type, file.path(), c.deviceType, c.param3), c.suits);
    }
}

TEST(UpdateFileCheck, MissingFileNeverSuits)
{
    // A missing or null path fails even for types 3 and 40, whose content is never checked, so the
    // file must at least open.
    for (int32_t type : {0, 3, 16, 40})
        EXPECT_FALSE(tarvik::UpdateFileSuits(type, "/nonexistent/tarvik-update.bin", 0x35, 0));
    EXPECT_FALSE(tarvik::UpdateFileSuits(0, nullptr, 0x35, 0));
}

}  // namespace
