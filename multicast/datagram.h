// What a receive thread does with one datagram: search answers go to the
// family's found list, configuration and channel answers to the waiting
// request, everything else is dropped. Nothing here reads past the bytes
// that arrived.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace multicast {

class FoundList;
class PendingReply;

struct ReceiveContext {
    bool ipv6 = false;
    // Group sockets receive answers behind a routing block; reply sockets
    // receive them bare and must begin with the header mark.
    bool group_socket = false;
    FoundList* found = nullptr;
    // Null where the build has no configuration or channel requests.
    PendingReply* pending = nullptr;
    // When set, an IPv4 group answer is taken only if its routing block names
    // one of these addresses (host order): the answer was meant for this
    // host. Null: the routing block is not read.
    const std::vector<uint32_t>* own_addresses = nullptr;
};

// `size` is the datagram's true size, which may exceed what the receive area
// held (`data` then holds only the first kReceiveAreaSize bytes); such a
// datagram is not ours and is dropped.
void process_datagram(const ReceiveContext& context, const uint8_t* data, size_t size, const sockaddr* sender);

}  // namespace multicast
