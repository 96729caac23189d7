// One request and its reply on an object's connection: register where the
// reply goes, send, wait on the reply event for the reply wait, and say how
// it ended. The caller holds its object lock, so only one request waits on a
// connection at a time, and maps the outcome to its own result codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/comm_head.h"

namespace tarvik {

class CAbstractChannel;

enum class ExchangeOutcome {
    Replied,     // a reply (or its header) was stored
    SendFailed,  // sendResult holds the transport's code
    TimedOut,    // no reply within the wait, or asked on the thread that would deliver it
    Lost,        // the connection went before a reply came
};

struct Exchange {
    uint8_t header[protocol::COMM_HEAD_SIZE] = {};
    int done = 0;    // 1 for a reply, 2 for a final reply
    int stored = 0;  // payload bytes stored
    int sendResult = 0;
    bool overflow = false;  // a reply came that did not fit the room given
    protocol::COMM_HEAD Reply() const { return protocol::decode_comm_head(header); }
};

ExchangeOutcome RunExchange(CAbstractChannel& channel, const std::vector<const void*>& pieces,
                            const std::vector<size_t>& lengths, void* payloadOut, int capacity, int waitMs,
                            Exchange* exchange);

// The result code of an exchange that brought no reply: sendFailed,
// SNET_RET_TIMEOUT or SNET_RET_CONNECTION_LOST; SNET_RET_OK for a reply,
// whose own result the caller reads.
int UnrepliedResult(ExchangeOutcome outcome, int sendFailed);

// The 28 bytes of a request header.
std::vector<uint8_t> EncodeHeader(const protocol::COMM_HEAD& header);

}  // namespace tarvik
