/*
 * Lays out discovery request datagrams: the COMM_HEAD, then the reply-to block that tells a device
 * to answer to the SDK group and port, then any body.
 */
#include "multicast/multicast_wire.h"

namespace multicast {

in6_addr group_v6() {
    in6_addr a{};
    std::memcpy(&a, kGroupV6, sizeof kGroupV6);
    return a;
}

std::array<uint8_t, kReplyToSizeV4> reply_to_block_v4() {
    std::array<uint8_t, kReplyToSizeV4> b{};
    store_u32(&b[0], protocol::COMM_HEAD_MAGIC);
    store_u32(&b[4], kReplyToSizeV4);
    store_u32(&b[8], 1);
    // IPv4 block: magic at 0, block size at 4, 1 at 8, group address in network order at 12, SDK
    // port at 16.
    store_address_net(&b[12], kGroupV4);
    store_u32(&b[16], kSdkGroupPort);
    return b;
}

std::array<uint8_t, kReplyToSizeV6> reply_to_block_v6() {
    std::array<uint8_t, kReplyToSizeV6> b{};
    store_u32(&b[0], protocol::COMM_HEAD_MAGIC);
    store_u32(&b[4], kReplyToSizeV6);
    store_u32(&b[8], 1);
    // The IPv6 block leaves bytes 12 to 15 zero and puts the group address at 20, after the port.
    store_u32(&b[16], kSdkGroupPort);
    std::memcpy(&b[20], kGroupV6, sizeof kGroupV6);
    return b;
}

std::vector<uint8_t> build_request(protocol::COMM_HEAD head, bool ipv6, const uint8_t* body, size_t body_size) {
    const size_t reply_to = ipv6 ? kReplyToSizeV6 : kReplyToSizeV4;
    // Example: an IPv4 record of 144 bytes gives a length of 164.
    head.length = static_cast<int32_t>(reply_to + body_size);
    std::vector<uint8_t> d(protocol::COMM_HEAD_SIZE + reply_to + body_size);
    protocol::encode_comm_head(head, d.data());
    if (ipv6) {
        auto b = reply_to_block_v6();
        std::memcpy(&d[protocol::COMM_HEAD_SIZE], b.data(), b.size());
    } else {
        auto b = reply_to_block_v4();
        std::memcpy(&d[protocol::COMM_HEAD_SIZE], b.data(), b.size());
    }
    if (body_size != 0) std::memcpy(&d[protocol::COMM_HEAD_SIZE + reply_to], body, body_size);
    return d;
}

}  // namespace multicast
