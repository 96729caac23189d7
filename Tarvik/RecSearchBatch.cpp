#include "Tarvik/RecSearchBatch.h"

#include <cstdio>
#include <cstring>

#include "Tarvik/RecordFields.h"
#include "Tarvik/transport/ChannelKinds.h"

namespace tarvik {

namespace {
constexpr int kTimeLastMarkByte = 6;  // byte 2 of the value at offset 4
constexpr int kTimeEndOffset = 12;
constexpr int kRecordTimeFields[] = {16, 36, 56, 76, 96};
constexpr int kTimeFieldSize = 8;

bool IsTimeEntry(const uint8_t* entry) { return entry[2] == '_' && entry[5] == '_'; }

// A file record, then 16-byte entries that each name a time inside the
// file. A name with a three-character extension takes each entry's text as
// its last twelve characters, one callback per entry; records that begin
// with "#" also show the entry's time in their five time fields.
BatchEnd FileBatch(const uint8_t* body, int length, const BatchItem& item)
{
    if (length < kRecFileRecordSize)
        return BatchEnd::Truncated;
    uint8_t copy[kRecFileRecordSize];
    std::memcpy(copy, body, sizeof copy);
    const int rest = length - kRecFileRecordSize;
    if (rest == 0) {
        item(copy, kRecFileRecordSize);
        return BatchEnd::More;
    }
    // The name is searched for its end inside the record only, and it must
    // hold the twelve characters it gives up.
    int n = static_cast<int>(strnlen(reinterpret_cast<const char*>(copy), sizeof copy));
    bool named = false;
    if (n >= 4 && copy[n - 4] == '.') {
        named = true;
    } else if (n >= 5 && copy[n - 5] == '.') {
        copy[--n] = '\0';
        named = true;
    }
    const bool hashed = copy[0] == '#';
    int delivered = 0;
    const int entries = rest / kRecFileEntrySize;
    for (int i = 0; named && i < entries; ++i) {
        uint8_t entry[kRecFileEntrySize];
        std::memcpy(entry, body + kRecFileRecordSize + i * kRecFileEntrySize, sizeof entry);
        if (!IsTimeEntry(entry))
            continue;
        if (n >= kRecFileEntryText)
            std::memcpy(copy + n - kRecFileEntryText, entry, kRecFileEntryText);
        if (hashed) {
            entry[2] = ':';
            entry[5] = ':';
            for (int offset : kRecordTimeFields)
                std::memcpy(copy + offset, entry, kTimeFieldSize);
        }
        item(copy, kRecFileRecordSize);
        ++delivered;
    }
    // Every batch names a file; one whose entries gave nothing still
    // reports it, as it came.
    if (delivered == 0) {
        std::memcpy(copy, body, sizeof copy);
        item(copy, kRecFileRecordSize);
    }
    return rest % kRecFileEntrySize == 0 ? BatchEnd::More : BatchEnd::Truncated;
}

BatchEnd TimeBatch(const uint8_t* body, int length, const BatchItem& item)
{
    const int records = length / kRecTimeRecordSize;
    for (int i = 0; i < records; ++i) {
        const uint8_t* record = body + i * kRecTimeRecordSize;
        uint8_t out[kRecTimeItemSize] = {};
        std::memcpy(out, record, kRecTimeRecordSize);
        std::snprintf(reinterpret_cast<char*>(out + kRecTimeRecordSize), kRecTimeTextSize, "%s-%s",
                      PackedTimeText(LoadLeU32(record)).c_str(), PackedTimeText(LoadLeU32(record + kTimeEndOffset)).c_str());
        item(out, kRecTimeItemSize);
        if (record[kTimeLastMarkByte] != 0)
            return BatchEnd::Last;
    }
    return length % kRecTimeRecordSize == 0 ? BatchEnd::More : BatchEnd::Truncated;
}

BatchEnd DayBatch(const uint8_t* body, int length, const BatchItem& item)
{
    const int entries = length / kRecDayEntrySize;
    for (int i = 0; i < entries; ++i) {
        const uint8_t* entry = body + i * kRecDayEntrySize;
        item(entry, kRecDayEntrySize);
        if (LoadLeU32(entry) > kRecDayLastValue)
            return BatchEnd::Last;
    }
    return length % kRecDayEntrySize == 0 ? BatchEnd::More : BatchEnd::Truncated;
}
}  // namespace

BatchEnd DeliverBatch(int32_t command, const uint8_t* body, int length, const BatchItem& item)
{
    if (length < 0)
        return BatchEnd::Truncated;
    switch (command) {
    case CMD_SEARCH_REC_NVS:
        item(body, length);
        return BatchEnd::More;
    case CMD_SEARCH_REC_FILE:
        return FileBatch(body, length, item);
    case CMD_SEARCH_REC_FILE_EX:
        return TimeBatch(body, length, item);
    case CMD_REC_STATUS_OF_DAY:
        return DayBatch(body, length, item);
    default:
        return BatchEnd::Truncated;
    }
}

std::string PackedTimeText(uint32_t packed)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", static_cast<int>(2000 + (packed >> 26)),
                  static_cast<int>(packed >> 22 & 0xf), static_cast<int>(packed >> 17 & 0x1f),
                  static_cast<int>(packed >> 12 & 0x1f), static_cast<int>(packed >> 6 & 0x3f),
                  static_cast<int>(packed & 0x3f));
    return text;
}

}  // namespace tarvik
