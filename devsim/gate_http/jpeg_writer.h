#pragma once
// A small baseline JPEG encoder (one grey channel, the standard luminance
// tables), so that every simulated record carries a real picture that any
// viewer opens, without an image library.

#include <cstdint>
#include <vector>

namespace devsim::gate_http {

// pixels: width * height grey values, row by row. quality 1..100 as the
// common encoders take it.
std::vector<std::uint8_t> EncodeGrayJpeg(const std::uint8_t* pixels, int width, int height, int quality);

// A picture for record `seed`: a gradient with a pattern of its own; with
// noise the picture compresses badly and so grows with its side.
std::vector<std::uint8_t> MakeRecordPicture(std::uint32_t seed, int side, bool noise);

}  // namespace devsim::gate_http
