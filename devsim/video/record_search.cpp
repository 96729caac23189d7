/*
 * Builds the answers to the four record searches from the catalogue, each answer a list of wire
 * messages that go out one batch per message. answer_search picks a builder by command.
 * every_recording and files_of_day send one record per message and close the list with an empty
 * message. times_between packs the matching time records two per message and marks the final one.
 * status_of_day builds per-channel hour masks and splits them over two messages. Request values
 * are little-endian 32-bit reads from the payload, and a value past the payload's end reads as 0.
 */
#include "devsim/video/record_search.h"

#include <algorithm>
#include <cstring>

namespace devsim::video {
namespace {

using protocol::comm_head_detail::load_le32;
using protocol::comm_head_detail::store_le32;

constexpr std::size_t TIMES_PER_BATCH = 2;
constexpr std::size_t DAY_ENTRY_SIZE = 8;
constexpr int CHANNELS = 4;
constexpr std::size_t NAME_FIELD = 260;

// The caller must have sized out so that at + 4 fits; every fixed offset used here lies inside its
// record's size.
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    store_le32(out.data() + at, static_cast<std::int32_t>(v));
}

// A short payload yields 0 rather than a read past the end: an empty CMD_SEARCH_REC_FILE request
// asks for every day, and an empty CMD_SEARCH_REC_FILE_EX request gives channel 0 with from and to
// both 0.
std::uint32_t value_at(const WireMessage& m, std::size_t at) {
    return at + 4 <= m.payload.size() ? static_cast<std::uint32_t>(load_le32(m.payload.data() + at)) : 0;
}

// Byte 6 is byte 2 of the flags word at 4, the last-record mark; bytes 4, 5 and 7 stay zero.
std::vector<std::uint8_t> time_record(const Recording& r, bool last) {
    std::vector<std::uint8_t> out(TIME_RECORD_SIZE, 0);
    put32(out, 0, r.start);
    out[6] = last ? 1 : 0;
    put32(out, 8, static_cast<std::uint32_t>(r.size()));
    put32(out, 12, r.end);
    put32(out, 16, static_cast<std::uint32_t>(r.index));
    return out;
}

std::vector<std::uint8_t> file_record(const Recording& r) {
    std::vector<std::uint8_t> out(FILE_RECORD_SIZE, 0);
    // At most 259 name bytes are copied, so byte 259 stays zero and ends the name inside its
    // 260-byte field; bytes 280 to 431 stay zero.
    std::memcpy(out.data(), r.name.data(), std::min(r.name.size(), NAME_FIELD - 1));
    put32(out, 260, r.start);
    put32(out, 264, r.end);
    put32(out, 268, static_cast<std::uint32_t>(r.size()));
    put32(out, 272, static_cast<std::uint32_t>(r.frames.size()));
    put32(out, 276, static_cast<std::uint32_t>(r.channel));
    return out;
}

WireMessage batch(std::int32_t command, std::vector<std::uint8_t> body) {
    return make_wire_message(command, std::move(body));
}

std::vector<WireMessage> every_recording(const RecordCatalogue& catalogue) {
    std::vector<WireMessage> out;
    // No record is marked last here, because the empty batch that follows ends the list.
    for (const Recording& r : catalogue.recordings()) out.push_back(batch(CMD_SEARCH_REC_NVS, time_record(r, false)));
    out.push_back(batch(CMD_SEARCH_REC_NVS, {}));
    return out;
}

// Day 0 matches every recording; any other value matches by packed_day of the recording's start.
std::vector<WireMessage> files_of_day(const RecordCatalogue& catalogue, std::uint32_t day) {
    std::vector<WireMessage> out;
    for (const Recording& r : catalogue.recordings())
        if (day == 0 || packed_day(r.start) == packed_day(day))
            out.push_back(batch(CMD_SEARCH_REC_FILE, file_record(r)));
    out.push_back(batch(CMD_SEARCH_REC_FILE, {}));
    return out;
}

// A channel word of 0xFFFFFFFF casts to -1, as does any negative value, and matches every channel;
// from and to both bound the start inclusively.
std::vector<WireMessage> times_between(const RecordCatalogue& catalogue, const WireMessage& request) {
    const auto channel = static_cast<std::int32_t>(value_at(request, 0));
    const std::uint32_t from = value_at(request, 4);
    const std::uint32_t to = value_at(request, 8);
    std::vector<const Recording*> found;
    for (const Recording& r : catalogue.recordings())
        if ((channel < 0 || r.channel == channel) && r.start >= from && r.start <= to) found.push_back(&r);
    std::vector<WireMessage> out;
    // Five matches give batches of 2, 2 and 1 records; only j = 4 satisfies j + 1 == 5, so the
    // lone record in the third batch is marked.
    for (std::size_t i = 0; i < found.size(); i += TIMES_PER_BATCH) {
        std::vector<std::uint8_t> body;
        for (std::size_t j = i; j < std::min(found.size(), i + TIMES_PER_BATCH); ++j) {
            const auto record = time_record(*found[j], j + 1 == found.size());
            body.insert(body.end(), record.begin(), record.end());
        }
        out.push_back(batch(CMD_SEARCH_REC_FILE_EX, std::move(body)));
    }
    // With nothing found the loop adds no batch, so one empty batch is sent instead.
    if (out.empty()) out.push_back(batch(CMD_SEARCH_REC_FILE_EX, {}));
    return out;
}

// Hour h of the day is bit h of a channel's mask.
std::vector<WireMessage> status_of_day(const RecordCatalogue& catalogue, std::uint32_t day) {
    // Five 8-byte entries, 40 bytes: channels 0 to 3, then the end entry.
    std::vector<std::uint8_t> entries(DAY_ENTRY_SIZE * (CHANNELS + 1), 0);
    // The hour is bits 12 to 16 of start. For example, a start whose field holds 13 sets 1u << 13,
    // and the & 0x1f keeps the shift below 32.
    for (int c = 0; c < CHANNELS; ++c) {
        std::uint32_t mask = 0;
        for (const Recording& r : catalogue.recordings())
            if (r.channel == c && packed_day(r.start) == packed_day(day)) mask |= 1u << (r.start >> 12 & 0x1f);
        put32(entries, DAY_ENTRY_SIZE * c, static_cast<std::uint32_t>(c));
        put32(entries, DAY_ENTRY_SIZE * c + 4, mask);
    }
    // The end entry's channel word is DAY_LIST_END and its mask stays 0.
    put32(entries, DAY_ENTRY_SIZE * CHANNELS, DAY_LIST_END);
    // Two batches, so a client sees the list continue.
    const auto half = entries.begin() + static_cast<long>(DAY_ENTRY_SIZE * 2);
    // The first batch carries channels 0 and 1 (16 bytes); the second carries channels 2 and 3
    // plus the end entry (24 bytes).
    return {batch(CMD_REC_STATUS_OF_DAY, {entries.begin(), half}), batch(CMD_REC_STATUS_OF_DAY, {half, entries.end()})};
}

}  // namespace

// These four commands are the ones answer_search has a builder for.
bool is_search(std::int32_t command) {
    return command == CMD_SEARCH_REC_NVS || command == CMD_SEARCH_REC_FILE || command == CMD_SEARCH_REC_FILE_EX ||
           command == CMD_REC_STATUS_OF_DAY;
}

// Every command other than the first three, including ones is_search rejects, gets a day-status
// answer.
std::vector<WireMessage> answer_search(const RecordCatalogue& catalogue, const WireMessage& request) {
    switch (request.head.command) {
        case CMD_SEARCH_REC_NVS: return every_recording(catalogue);
        case CMD_SEARCH_REC_FILE: return files_of_day(catalogue, value_at(request, 1));
        case CMD_SEARCH_REC_FILE_EX: return times_between(catalogue, request);
        default: return status_of_day(catalogue, value_at(request, 0));
    }
}

}  // namespace devsim::video
