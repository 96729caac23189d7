/*
 * Groups the NAL units of an Annex B byte stream into access units. find_nals scans once for 00 00
 * 01 start codes and records where each code begins and where its payload begins.
 * split_access_units reads each payload's type byte and opens a unit where the header's rules say
 * a picture begins. It closes the previous unit at the new unit's start code, and closes the last
 * unit at the stream end.
 */
#include "devsim/video/h264_access_units.h"

namespace devsim::video {
namespace {

constexpr std::uint8_t NAL_SLICE = 1;
constexpr std::uint8_t NAL_IDR = 5;
constexpr std::uint8_t NAL_SEI = 6;
constexpr std::uint8_t NAL_SPS = 7;
constexpr std::uint8_t NAL_PPS = 8;
constexpr std::uint8_t NAL_AUD = 9;

struct Nal {
    std::size_t start;    // first byte of its start code (a leading zero included)
    std::size_t payload;  // first byte after the start code
};

std::vector<Nal> find_nals(std::span<const std::uint8_t> s) {
    std::vector<Nal> nals;
    for (std::size_t i = 0; i + 3 <= s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
        // A zero before 00 00 01 is folded in, so four-byte codes count whole: 00 00 00 01 at
        // offset 10 gives start 10 and payload 14.
        const std::size_t start = i > 0 && s[i - 1] == 0 ? i - 1 : i;
        nals.push_back({start, i + 3});
        // Together with the loop's ++i this skips all three code bytes, so the scan restarts after
        // the 01.
        i += 2;
    }
    return nals;
}

}  // namespace

std::vector<AccessUnit> split_access_units(std::span<const std::uint8_t> stream) {
    std::vector<AccessUnit> units;
    const std::vector<Nal> nals = find_nals(stream);
    bool has_picture = false;
    auto close_unit = [&](std::size_t end) {
        if (!units.empty()) units.back().length = end - units.back().offset;
    };
    for (const Nal& nal : nals) {
        // A start code in the last bytes has no type byte; the scan stops, and the last unit then
        // runs to the stream end with that code in it.
        if (nal.payload >= stream.size()) break;
        const std::uint8_t type = stream[nal.payload] & 0x1f;
        const bool slice = type == NAL_SLICE || type == NAL_IDR;
        // first_mb_in_slice is an Exp-Golomb number: 0 is a single 1 bit.
        const bool new_picture = slice && nal.payload + 1 < stream.size() && (stream[nal.payload + 1] & 0x80) != 0;
        // The first NAL unit always opens a unit; has_picture keeps an SEI or parameter set that
        // comes before a unit's first slice inside that unit.
        const bool begins = units.empty() || type == NAL_AUD ||
                            (has_picture && (type == NAL_SEI || type == NAL_SPS || type == NAL_PPS || new_picture));
        if (begins) {
            close_unit(nal.start);
            units.push_back({nal.start, 0, false});
            has_picture = false;
        }
        if (slice) has_picture = true;
        // Marks whichever unit the IDR slice falls in, including one opened by an earlier
        // delimiter.
        if (type == NAL_IDR) units.back().key = true;
    }
    close_unit(stream.size());
    return units;
}

}  // namespace devsim::video
