// The record-file requests of a record connection. Command 23 opens a
// recording for pulling (the open record's first bytes name it); reads,
// seeks, tells and end-of-file work on its bytes, the elementary stream;
// frame reads give its frames one by one (the frame number, then the frame;
// past the last one a 3-byte body that holds no frame). Command 51 plays a
// recording instead: its four values are the recording's index, a raw flag
// that is the client's business, the first frame, and 1 for media packets
// (command 55) rather than raw-data records (command 56).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "devsim/video/record_catalogue.h"
#include "devsim/video/record_playback.h"
#include "devsim/video/wire_message.h"

namespace devsim::video {

class ServerConnection;

// Result of a request about a recording the server does not have, or made
// before one was opened.
inline constexpr std::int32_t RESULT_NO_RECORDING = 1;
// Reads answer with at most this much, well within what a client receives.
inline constexpr std::size_t MAX_READ = 1000000;

class RecordFileService {
public:
    RecordFileService(ServerConnection& connection, const RecordCatalogue& catalogue);
    // False when the connection is to end (the client closed the file).
    bool handle(const WireMessage& request);

private:
    WireMessage answer(const WireMessage& request);
    WireMessage open(const WireMessage& request);
    bool play(const WireMessage& request);
    WireMessage read(const WireMessage& request);
    WireMessage seek(const WireMessage& request);
    WireMessage frame(const WireMessage& request, bool first);
    WireMessage control(const WireMessage& request);

    ServerConnection& connection_;
    const RecordCatalogue& catalogue_;
    const Recording* file_ = nullptr;
    std::size_t position_ = 0;
    std::size_t next_frame_ = 0;
    std::unique_ptr<Playback> playback_;
};

}  // namespace devsim::video
