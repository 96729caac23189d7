// The 32-byte media header that leads every piece of a picture or a pushed
// view once the connection is streaming: a frame travels in pieces of at most
// 1024 bytes, each naming its frame, its index and the frame's piece count.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/comm_head.h"

namespace devsim::video {

inline constexpr std::size_t MEDIA_HEADER_SIZE = 32;
inline constexpr std::size_t MEDIA_PIECE_SIZE = 1024;

struct MediaHeader {
    std::int32_t magic = protocol::COMM_HEAD_MAGIC;
    std::int32_t frame_number = 0;
    std::int32_t piece_index = 0;
    std::int32_t piece_count = 0;
    std::array<std::uint8_t, 12> lead{};  // the first 12 bytes of the frame's own header
    std::int32_t payload_size = 0;

    bool operator==(const MediaHeader&) const = default;
};

inline void encode_media_header(const MediaHeader& h, std::uint8_t* out) {
    using protocol::comm_head_detail::store_le32;
    store_le32(out, h.magic);
    store_le32(out + 4, h.frame_number);
    store_le32(out + 8, h.piece_index);
    store_le32(out + 12, h.piece_count);
    std::copy(h.lead.begin(), h.lead.end(), out + 16);
    store_le32(out + 28, h.payload_size);
}

inline MediaHeader decode_media_header(const std::uint8_t* in) {
    using protocol::comm_head_detail::load_le32;
    MediaHeader h;
    h.magic = load_le32(in);
    h.frame_number = load_le32(in + 4);
    h.piece_index = load_le32(in + 8);
    h.piece_count = load_le32(in + 12);
    std::copy(in + 16, in + 28, h.lead.begin());
    h.payload_size = load_le32(in + 28);
    return h;
}

}  // namespace devsim::video
