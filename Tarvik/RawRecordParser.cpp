/*
 * Append copies each arriving block to the end of a buffer that is allocated lazily, at the
 * limit's size. It empties the buffer whenever the block would bring it to the limit, or when the
 * buffer's head cannot start a record. Parse then walks the buffer and hands each whole record to
 * the callback. It moves any partial remainder to the front for the next block.
 */
#include "Tarvik/RawRecordParser.h"

#include <cstring>
#include <new>

#include "Tarvik/DiagLog.h"
#include "Tarvik/RecordFields.h"

namespace tarvik {

namespace {
constexpr uint8_t kFirstType = 11;
constexpr uint8_t kLastType = 14;
}  // namespace

bool RawRecordParser::HeaderValid(const uint8_t* bytes, int count)
{
    // Checks only the bytes it is given, so a partial header passes. Bytes 0, 0 with a count of 2
    // pass; a fourth byte of 15 fails.
    static constexpr uint8_t kLead[3] = {0, 0, 1};
    for (int i = 0; i < count && i < 3; ++i)
        if (bytes[i] != kLead[i])
            return false;
    return count < 4 || (bytes[3] >= kFirstType && bytes[3] <= kLastType);
}

void RawRecordParser::Append(const uint8_t* block, int length, const Record& record)
{
    if (length <= 0)
        return;
    // For example, 4198000 bytes held plus a 400-byte block reaches the limit: the block is lost
    // and so is everything gathered.
    if (static_cast<int64_t>(m_count) + length >= kRawRecordLimit) {
        m_count = 0;
        return;
    }
    if (!m_buffer) {
        // If the allocation fails, the block is dropped and the count stays 0.
        m_buffer.reset(new (std::nothrow) uint8_t[kRawRecordLimit]);
        if (!m_buffer)
            return;
    }
    std::memcpy(m_buffer.get() + m_count, block, static_cast<size_t>(length));
    m_count += length;
    // Only the buffer's head is checked; a bad start throws away everything gathered.
    if (!HeaderValid(m_buffer.get(), m_count)) {
        m_count = 0;
        return;
    }
    Parse(record);
}

void RawRecordParser::Parse(const Record& record)
{
    uint8_t* buffer = m_buffer.get();
    int position = 0;
    // The walk stops at the first position where no valid header begins.
    while (m_count - position >= kRawRecordHeader && HeaderValid(buffer + position, kRawRecordHeader)) {
        const uint32_t n = LoadLeU32(buffer + position + 4);
        // A record that could never fit would only fill the buffer up to the
        // limit; it goes now, with what has come of it.
        if (n > static_cast<uint32_t>(kRawRecordLimit - 1 - kRawRecordHeader)) {
            DiagLog("RecFileObj raw record too long, len=%u, dropped[%s(%d)]", n, TV_WHERE);
            m_count = 0;
            return;
        }
        const int whole = kRawRecordHeader + static_cast<int>(n);
        // An incomplete record waits for the next block.
        if (m_count - position < whole)
            break;
        // The pointer points into the buffer and holds only during the callback.
        record(buffer + position, whole);
        position += whole;
    }
    if (position > 0) {
        // The ranges overlap, so memmove is used.
        std::memmove(buffer, buffer + position, static_cast<size_t>(m_count - position));
        m_count -= position;
    }
}

}  // namespace tarvik
