// The result batches a server sends back for a record search, taken apart
// into the records the search callbacks receive. Only whole records inside
// the batch are ever read: a batch that ends inside a record (the server
// sent less than its format needs) gives what it holds and ends the list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tarvik {

inline constexpr int kRecBatchCapacity = 12270;
inline constexpr int kRecFileRecordSize = 432;
inline constexpr int kRecFileEntrySize = 16;
inline constexpr int kRecFileEntryText = 12;
inline constexpr int kRecTimeRecordSize = 20;
// The 20 bytes, then "start-end" as two runs of fourteen digits and the NUL.
inline constexpr int kRecTimeTextSize = 30;
inline constexpr int kRecTimeItemSize = kRecTimeRecordSize + kRecTimeTextSize;
inline constexpr int kRecDayEntrySize = 8;
// A day entry whose first value passes this ends the day's list.
inline constexpr uint32_t kRecDayLastValue = 0x7fffff;

enum class BatchEnd {
    More,       // the search goes on with the next batch
    Last,       // the batch held the list's last record
    Truncated,  // the batch ended inside a record
};

// One result record: for a command 31 search the whole body, otherwise the
// record (its size is fixed by the command).
using BatchItem = std::function<void(const uint8_t* item, int length)>;

// Hands every result record of one batch of the search `command` (31, 32, 50
// or 59) to `item`. body holds exactly `length` bytes.
BatchEnd DeliverBatch(int32_t command, const uint8_t* body, int length, const BatchItem& item);

// The fourteen digits of a packed time: "%04d%02d%02d%02d%02d%02d".
std::string PackedTimeText(uint32_t packed);

}  // namespace tarvik
