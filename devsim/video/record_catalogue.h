// The simulated server's recordings: three recordings on two days, each made
// of the same real H.264 elementary stream, with the names, times and frames
// that the searches list and the record files serve. Tests build the same
// catalogue from the same file to know what to expect.
//
// Times are packed as the protocol packs them: second bits 0-5, minute 6-11,
// hour 12-16, day 17-21, month 22-25, year - 2000 from bit 26. Packed times
// compare in the order of the times they stand for.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devsim/video/h264_access_units.h"

namespace devsim::video {

inline constexpr int RECORDING_FRAME_RATE = 25;

struct RecordTime {
    int year, month, day, hour, minute, second;
};

std::uint32_t pack_time(const RecordTime& t);
// The packed value of the same day at 00:00:00.
std::uint32_t packed_day(std::uint32_t packed);

struct Recording {
    int index = 0;  // its place in the catalogue, as playback asks for it
    std::string name;
    int channel = 0;
    std::uint32_t start = 0;  // packed
    std::uint32_t end = 0;    // packed
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // the elementary stream
    std::vector<AccessUnit> frames;

    std::size_t size() const { return bytes->size(); }
};

class RecordCatalogue {
public:
    // None: a server without recordings.
    RecordCatalogue() = default;
    explicit RecordCatalogue(std::vector<std::uint8_t> stream);
    // The stream from a file; nullopt when it cannot be read or holds no frame.
    static std::optional<RecordCatalogue> load(const std::string& path);

    const std::vector<Recording>& recordings() const { return recordings_; }
    const Recording* find(std::string_view name) const;
    const Recording* at(std::int32_t index) const;

private:
    std::vector<Recording> recordings_;
};

}  // namespace devsim::video
