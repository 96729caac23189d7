// The discovery datagrams as a device sees them. Kept apart from the
// libraries' own definitions on purpose: the simulator speaks the wire as a
// device would, so a layout mistake on either side shows up in the tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace devsim::discovery::wire {

inline constexpr uint32_t kGroupV4 = 0xEAC8C8C8;  // 234.200.200.200
inline constexpr uint8_t kGroupV6[16] = {0xff, 0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00};
inline constexpr uint16_t kListenPort = 59125;
inline constexpr uint16_t kBroadcastPort = 59123;

inline constexpr size_t kHead = 28;
inline constexpr size_t kRouting = 20;
inline constexpr size_t kReplyToV4 = 20;
inline constexpr size_t kReplyToV6 = 36;
// Reply-to block: group at 12 (IPv4, network order) or 20 (IPv6), port at 16.
inline constexpr size_t kReplyToGroupV4 = 12;
inline constexpr size_t kReplyToPort = 16;
inline constexpr size_t kReplyToGroupV6 = 20;

inline constexpr size_t kItemV4 = 144;
inline constexpr size_t kItemV6 = 212;
inline constexpr size_t kItemLong = 448;  // with the repeated addresses at 432..447

inline constexpr size_t kUser = 0;
inline constexpr size_t kPassword = 17;
inline constexpr size_t kCredential = 17;
inline constexpr size_t kValue17 = 17;
inline constexpr size_t kKind = 36;
inline constexpr size_t kText = 40;
inline constexpr size_t kTextSize = 64;
inline constexpr size_t kNewAddress = 104;
inline constexpr size_t kKey = 108;

inline constexpr size_t kChannelBlockV4 = 116;
inline constexpr size_t kChannelBlockV6 = 148;
inline constexpr size_t kChannelText2 = 76;
inline constexpr size_t kChannelText3 = 93;
inline constexpr size_t kChannelAddressV6 = 128;
inline constexpr size_t kChannelReply = 284;

}  // namespace devsim::discovery::wire
