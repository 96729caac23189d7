// The audio message towards a server, the same for talk and broadcast: a
// header of command 3 that carries only the length, then the audio, in one
// gather send.
#pragma once

#include <cstdint>

namespace tarvik {

class CAbstractChannel;

inline constexpr int kTalkBlockSize = 152;
inline constexpr int kTalkReplyBuffer = 1024;

// The channel's send result: 0 when the message left.
int SendAudioMessage(CAbstractChannel& channel, const void* data, int32_t length);

}  // namespace tarvik
