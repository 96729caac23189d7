// The server's side of a firmware update on a logon connection: a start
// message with the path and the file length, numbered pieces of 1024 bytes
// (the last shorter) and an end message with the piece count. Every piece is
// checked against what came before; the server reports its state with
// command 2: 100 once the whole file is in, -1 at the first piece or end that
// does not fit (the rest of that upload is then ignored).
#pragma once

#include <cstdint>
#include <vector>

#include "devsim/video/wire_message.h"

namespace devsim::video {

class ServerConnection;

inline constexpr std::int32_t CMD_UPDATE = 2;
inline constexpr std::int32_t UPDATE_END_PIECE = 0xFFFF;
inline constexpr std::int32_t UPDATE_STATE_DONE = 100;
inline constexpr std::int32_t UPDATE_STATE_FAILED = -1;

class UpdateReceiver {
public:
    enum class Step { none, done, failed };

    explicit UpdateReceiver(std::int32_t session_value) : session_(session_value) {}
    Step take(const WireMessage& message);

    // The file and the values of the end message, once a step said done.
    const std::vector<std::uint8_t>& file() const { return file_; }
    std::int32_t pieces() const { return next_piece_ - 1; }
    std::int32_t file_type() const { return file_type_; }

private:
    Step start(const WireMessage& m);
    Step piece(const WireMessage& m);
    Step end(const WireMessage& m);
    Step fail();

    const std::int32_t session_;
    bool receiving_ = false;
    std::int64_t file_length_ = 0;
    std::int32_t next_piece_ = 1;
    std::int32_t file_type_ = 0;
    std::vector<std::uint8_t> file_;
};

// Takes one command-2 message of a logon connection: reports the state to the
// client when the step calls for it and journals a completed file.
void serve_update_message(ServerConnection& connection, UpdateReceiver& receiver, const WireMessage& message);

}  // namespace devsim::video
