// The discovery datagrams: where they go, the reply-to blocks that tell a
// device where to answer, and the requests the SDKs send. Everything on the
// wire is little-endian unless a field says it holds an address in network
// byte order.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "protocol/comm_head.h"

namespace multicast {

inline constexpr uint32_t kGroupV4 = 0xEAC8C8C8;  // 234.200.200.200, host order
inline constexpr uint8_t kGroupV6[16] = {0xff, 0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00};  // ff16::200
inline constexpr uint16_t kDevicePort = 59125;     // devices listen for the group here
inline constexpr uint16_t kSdkGroupPort = 59124;   // the SDKs receive the group here
inline constexpr uint16_t kBroadcastPort = 59123;  // devices listen for the broadcast here
inline constexpr uint32_t kBroadcastV4 = 0xFFFFFFFF;

enum Command : int32_t {
    kCmdSearch = 5,
    kCmdConfig = 6,
    kCmdChannelOpen = 9,
    kCmdChannelStop = 10,
    kCmdChannelKeep = 1,
};

// Answers that come through a group socket carry this block in front of
// their COMM_HEAD. Its u32 at offset 4 names the host that asked.
inline constexpr size_t kRoutingBlockSize = 20;
inline constexpr size_t kRoutingAddressOffset = 4;

// Nothing larger is ever read: bigger datagrams are not ours.
inline constexpr size_t kReceiveAreaSize = 2048;

inline constexpr size_t kReplyToSizeV4 = 20;
inline constexpr size_t kReplyToSizeV6 = 36;

// The found item: the leading bytes of a search answer's payload, which is
// laid out like the configuration record.
inline constexpr size_t kItemSizeV4 = 144;
inline constexpr size_t kItemSizeV6 = 212;
inline constexpr size_t kKeySize = 6;
namespace item {
inline constexpr size_t kValue17 = 17;
inline constexpr size_t kUser = 0;       // configuration record: user name, 17 bytes
inline constexpr size_t kPassword = 17;  // configuration record: password, 17 bytes
inline constexpr size_t kCredentialSize = 17;
inline constexpr size_t kKind = 36;
inline constexpr size_t kText = 40;
inline constexpr size_t kTextSize = 64;
inline constexpr size_t kSender = 104;  // the SDK writes the answering address here (IPv4)
inline constexpr size_t kKey = 108;
inline constexpr size_t kValue114 = 114;
inline constexpr size_t kValue116 = 116;
inline constexpr size_t kAddress120 = 120;
inline constexpr size_t kAddress124 = 124;
inline constexpr size_t kAddress128 = 128;
inline constexpr size_t kAddress132 = 132;
inline constexpr size_t kValue136 = 136;
inline constexpr size_t kValue140 = 140;
inline constexpr size_t kAddress144 = 144;  // IPv6 items
inline constexpr size_t kValue160 = 160;
inline constexpr size_t kAddress164 = 164;
inline constexpr size_t kAddress180 = 180;
inline constexpr size_t kAddress196 = 196;
// Some devices repeat their addresses further on in a longer answer; when the
// address at 432 is the one the answer came from, 436/440/444 replace
// 120/124/132.
inline constexpr size_t kAlternateOwner = 432;
inline constexpr size_t kAlternate120 = 436;
inline constexpr size_t kAlternate124 = 440;
inline constexpr size_t kAlternate132 = 444;
inline constexpr size_t kAlternateEnd = 448;
// Devices that have no value here fill it with this pattern.
inline constexpr uint32_t kValue17Empty = 0x1b1b1b1b;
}  // namespace item

// The block a channel-open request carries after its reply-to block.
inline constexpr size_t kChannelBlockSizeV4 = 116;
inline constexpr size_t kChannelBlockSizeV6 = 148;
namespace channel {
inline constexpr size_t kAddress = 0;  // IPv4: the device asked, network order
inline constexpr size_t kArgument4 = 4;
inline constexpr size_t kText1 = 12;
inline constexpr size_t kText1Size = 64;
inline constexpr size_t kText2 = 76;
inline constexpr size_t kText3 = 93;
inline constexpr size_t kText23Size = 17;
inline constexpr size_t kArgument112 = 112;
inline constexpr size_t kAddressV6 = 128;  // IPv6 form: the device asked
// IPv6 stop and keep-alive requests mark their block with this at offset 0.
inline constexpr uint32_t kV6RequestMark = 88;
}  // namespace channel
inline constexpr size_t kChannelReplySize = 284;

// Little-endian field access on byte buffers; never through the host's
// struct layout, so unaligned offsets (17, 114) are fine.
inline uint32_t load_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t load_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void store_u32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void store_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// An IPv4 address as in_addr holds it: network byte order in memory.
inline void store_address_net(uint8_t* p, uint32_t host_order) {
    p[0] = static_cast<uint8_t>(host_order >> 24);
    p[1] = static_cast<uint8_t>(host_order >> 16);
    p[2] = static_cast<uint8_t>(host_order >> 8);
    p[3] = static_cast<uint8_t>(host_order);
}
inline uint32_t load_address_net(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

in6_addr group_v6();

// The reply-to blocks, which are the whole payload of a search request.
std::array<uint8_t, kReplyToSizeV4> reply_to_block_v4();
std::array<uint8_t, kReplyToSizeV6> reply_to_block_v6();

// A whole datagram: the header (its length field set to the payload's size)
// followed by the family's reply-to block and `body`.
std::vector<uint8_t> build_request(protocol::COMM_HEAD head, bool ipv6, const uint8_t* body = nullptr,
                                   size_t body_size = 0);

}  // namespace multicast
