/*
 * Builds the server's recordings from one elementary stream. The stream is split into access units
 * once, and each planned channel and start time becomes a Recording that shares those bytes, with
 * an end time taken from the frame count at 25 frames per second. load reads the file and returns
 * nothing when the stream yields no frame; find and at look recordings up by name or by index.
 */
#include "devsim/video/record_catalogue.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace devsim::video {
namespace {

struct Planned {
    int channel;
    RecordTime start;
};

// Recording names, indexes and times all follow from this order.
constexpr Planned PLAN[] = {
    {0, {2017, 6, 15, 8, 30, 5}},
    {1, {2017, 6, 15, 9, 0, 0}},
    {0, {2017, 6, 16, 10, 0, 0}},
};

// Adds seconds to the time of day only, with the hour taken modulo 24.
RecordTime plus_seconds(RecordTime t, int seconds) {
    int total = t.hour * 3600 + t.minute * 60 + t.second + seconds;
    t.hour = total / 3600 % 24;
    t.minute = total / 60 % 60;
    t.second = total % 60;
    return t;
}

std::string name_of(int channel, const RecordTime& t) {
    char name[64];
    // Channel 0 starting 2017-06-15 08:30:05 is named ch00_20170615083005.264.
    std::snprintf(name, sizeof name, "ch%02d_%04d%02d%02d%02d%02d%02d.264", channel, t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return name;
}

}  // namespace

std::uint32_t pack_time(const RecordTime& t) {
    return static_cast<std::uint32_t>(t.year - 2000) << 26 | static_cast<std::uint32_t>(t.month) << 22 |
           static_cast<std::uint32_t>(t.day) << 17 | static_cast<std::uint32_t>(t.hour) << 12 |
           static_cast<std::uint32_t>(t.minute) << 6 | static_cast<std::uint32_t>(t.second);
}

// Clearing the low 17 bits drops the second, minute and hour, leaving year, month and day.
std::uint32_t packed_day(std::uint32_t packed) { return packed & ~((1u << 17) - 1); }

RecordCatalogue::RecordCatalogue(std::vector<std::uint8_t> stream) {
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(stream));
    const std::vector<AccessUnit> frames = split_access_units(*bytes);
    if (frames.empty()) return;
    // Rounded up, so 260 frames give 11 seconds; every recording gets the same length.
    const int seconds = static_cast<int>((frames.size() + RECORDING_FRAME_RATE - 1) / RECORDING_FRAME_RATE);
    for (const Planned& p : PLAN) {
        Recording r;
        r.index = static_cast<int>(recordings_.size());
        r.name = name_of(p.channel, p.start);
        r.channel = p.channel;
        r.start = pack_time(p.start);
        r.end = pack_time(plus_seconds(p.start, seconds));
        // All recordings share one copy of the stream.
        r.bytes = bytes;
        r.frames = frames;
        recordings_.push_back(std::move(r));
    }
}

std::optional<RecordCatalogue> RecordCatalogue::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    RecordCatalogue catalogue(std::move(bytes));
    // An unreadable file and a stream without frames both give nullopt.
    if (catalogue.recordings().empty()) return std::nullopt;
    return catalogue;
}

const Recording* RecordCatalogue::find(std::string_view name) const {
    for (const Recording& r : recordings_)
        if (r.name == name) return &r;
    return nullptr;
}

const Recording* RecordCatalogue::at(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= recordings_.size()) return nullptr;
    return &recordings_[static_cast<std::size_t>(index)];
}

}  // namespace devsim::video
