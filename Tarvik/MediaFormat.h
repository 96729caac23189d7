// What every media object derives from a server's channel descriptor: the
// video format code of a picture size, the descriptor a channel uses, and
// the fix-up every frame gets before the application sees it.
#pragma once

#include <cstdint>

#include "Tarvik.h"

namespace tarvik {

inline constexpr int32_t kFormatUnknown = SNET_FORMAT_UNKNOWN;
inline constexpr int kMediaDescSize = 28;

// The code of a width and height, kFormatUnknown for other sizes.
int32_t VideoFormatCode(int32_t width, int32_t height);

// Servers of device types 17 to 79 describe their channels themselves; for
// every other type the video code is computed from the picture size and the
// audio is the one every such server sends.
SNET_MEDIA_DESC AdjustDescriptor(SNET_MEDIA_DESC desc, int32_t deviceType);

// The descriptor of a channel from a device information block (four
// descriptors at offset 156); channels above 3 use channel 3's.
SNET_MEDIA_DESC ChannelDescriptor(const uint8_t* deviceBlock, int channel);

// A key frame that carries the two marks at offsets 12 and 40 is handed on
// as an ordinary frame. frame must hold `length` bytes.
void FixUpFrame(uint8_t* frame, int length);

}  // namespace tarvik
