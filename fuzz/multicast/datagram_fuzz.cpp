// Feeds arbitrary datagrams through the discovery receive path: search
// answers in both forms and both families, configuration answers and
// channel answers, with the routing check of either library.
//
// Input: one byte of switches, then the datagram.
//   bit 0  IPv6 (else IPv4)
//   bit 1  arrived on a group socket (else on a reply socket)
//   bit 2  routing block checked against the host's addresses (video-server
//          build); clear, the gate SDK's build: routing not read, text converted
//   bit 3  a channel-open request waits (else a configuration request)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "multicast/datagram.h"
#include "multicast/found_item.h"
#include "multicast/found_list.h"
#include "multicast/pending_reply.h"
#include "platform/address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t switches = data[0];
    const bool ipv6 = switches & 1;
    const bool video = switches & 4;

    static const std::vector<uint32_t> own = {0xC0000201};
    static const uint8_t key[6] = {0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    multicast::FoundList found;
    multicast::PendingReply pending;
    in6_addr device6;
    platform::parse_ipv6("2001:db8::2", &device6);
    if (switches & 8) {
        if (ipv6)
            pending.arm_channel_v6(device6);
        else
            pending.arm_channel_v4(0xC0000202);
    } else {
        pending.arm_config(key);
    }

    multicast::ReceiveContext context;
    context.ipv6 = ipv6;
    context.group_socket = switches & 2;
    context.found = &found;
    context.pending = &pending;
    context.own_addresses = video ? &own : nullptr;
    const platform::Endpoint sender =
        ipv6 ? platform::make_endpoint_v6(device6, 59125) : platform::make_endpoint_v4(0xC0000202, 59125);
    multicast::process_datagram(context, data + 1, size - 1, sender.get());

    // Whatever was taken must make a callback record whose texts end within
    // their storage.
    const auto items = found.take_all();
    for (const auto& item : items) {
        multicast::DeliveryRecord record(item, static_cast<int32_t>(items.size()), !video);
        if (std::strlen(record.device().text) > 255) std::abort();
        if (ipv6) {
            if (std::strlen(record.device6().text160) > 10) std::abort();
        } else if (std::strlen(record.device().sender) > 15 || std::strlen(record.device().address132) > 15) {
            std::abort();
        }
    }
    return 0;
}
