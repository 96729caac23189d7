// The raw-data records of a played-back recording: blocks arrive as the
// server cuts them and are gathered until whole records stand in the
// buffer. A record is a 12-byte header (0, 0, 1, a type from 11 to 14, the
// 32-bit length n, a 32-bit value) and its n bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tarvik {

inline constexpr int kRawRecordHeader = 12;
// Gathering stops here: a block that would bring the buffer to this size
// empties it instead.
inline constexpr int kRawRecordLimit = 4198400;

class RawRecordParser {
public:
    // A whole record, header included, writable (the frame fix-up works in place).
    using Record = std::function<void(uint8_t* record, int length)>;

    // Adds one block and hands on every record that is now whole.
    void Append(const uint8_t* block, int length, const Record& record);
    int Buffered() const { return m_count; }
    // Whether these bytes can begin a record, as far as they go.
    static bool HeaderValid(const uint8_t* bytes, int count);

private:
    void Parse(const Record& record);

    // As large as the limit, so that nothing below it is written past the end.
    std::unique_ptr<uint8_t[]> m_buffer;
    int m_count = 0;
};

}  // namespace tarvik
