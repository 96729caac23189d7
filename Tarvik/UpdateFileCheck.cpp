#include "Tarvik/UpdateFileCheck.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "Tarvik/RecordFields.h"

namespace tarvik {

namespace {
constexpr int kTrailerSize = 6;
constexpr int kHeaderSize = 64;
constexpr int32_t kHeaderMagic = 0x12345678;
constexpr int32_t kHeaderType = 16;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool ReadAt(std::FILE* f, long offset, int whence, uint8_t* out, size_t n)
{
    return std::fseek(f, offset, whence) == 0 && std::fread(out, 1, n, f) == n;
}

// "QZDV" then b4 and b5; false when the file is shorter or the magic wrong.
bool ReadTrailer(std::FILE* f, uint8_t* b4, uint8_t* b5)
{
    uint8_t t[kTrailerSize];
    if (!ReadAt(f, -kTrailerSize, SEEK_END, t, sizeof t) || std::memcmp(t, "QZDV", 4) != 0)
        return false;
    *b4 = t[4];
    *b5 = t[5];
    return true;
}

// Devices of type 16 and above name their model in the low byte: "0" and "5"
// models take only their own files, the others every file of their family
// (the high four bits).
bool Type0Suits(uint8_t b4, uint8_t b5, int32_t deviceType, int32_t logonParam3)
{
    const auto low = static_cast<uint8_t>(deviceType & 0xff);
    if (deviceType >= 16) {
        if (low == '0' || low == '5')
            return b5 == low;
        return (b5 & 0xf0) == (low & 0xf0);
    }
    return b4 == static_cast<uint8_t>(logonParam3 & 0xff) && b5 == low;
}
}  // namespace

bool UpdateFileSuits(int32_t type, const char* path, int32_t deviceType, int32_t logonParam3)
{
    if (!path)
        return false;
    File f(std::fopen(path, "rb"));
    if (!f)
        return false;
    if (type > kCheckedUpdateTypes)
        return true;
    uint8_t b4 = 0;
    uint8_t b5 = 0;
    switch (type) {
    case 0:
        return ReadTrailer(f.get(), &b4, &b5) && Type0Suits(b4, b5, deviceType, logonParam3);
    case 7:
        return ReadTrailer(f.get(), &b4, &b5) && b4 == 0xFD;
    case 8:
        return ReadTrailer(f.get(), &b4, &b5) && b4 == 0xFE;
    case 9:
        return ReadTrailer(f.get(), &b4, &b5) && b5 == 0xAA;
    case 16: {
        uint8_t h[kHeaderSize];
        return ReadAt(f.get(), 0, SEEK_SET, h, sizeof h) && LoadLe32(h) == kHeaderMagic &&
               LoadLe32(h + 60) == kHeaderMagic && LoadLe32(h + 4) == kHeaderType;
    }
    default:
        return true;
    }
}

}  // namespace tarvik
