// One COMM_HEAD message with its payload, as the server sends or receives it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "protocol/comm_head.h"

namespace devsim::video {

struct WireMessage {
    protocol::COMM_HEAD head;
    std::vector<std::uint8_t> payload;  // head.length says how much of it goes out
};

// Header and payload as one buffer, so the message leaves in one send.
inline std::vector<std::uint8_t> encode_wire_message(const WireMessage& m) {
    std::vector<std::uint8_t> bytes(protocol::COMM_HEAD_SIZE + m.payload.size());
    protocol::encode_comm_head(m.head, bytes.data());
    std::copy(m.payload.begin(), m.payload.end(), bytes.begin() + protocol::COMM_HEAD_SIZE);
    return bytes;
}

inline WireMessage make_wire_message(std::int32_t command, std::vector<std::uint8_t> payload = {},
                                     std::int32_t param1 = 0, std::int32_t param2 = 0, std::int32_t param3 = 0,
                                     std::int32_t result = 0) {
    WireMessage m;
    m.head.command = command;
    m.head.param1 = param1;
    m.head.param2 = param2;
    m.head.param3 = param3;
    m.head.result = result;
    m.head.length = static_cast<std::int32_t>(payload.size());
    m.payload = std::move(payload);
    return m;
}

}  // namespace devsim::video
