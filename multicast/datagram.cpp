/*
 * Routes one received datagram by its header's command. It checks the sender's family, decodes the
 * header (behind the routing block on group sockets) and checks the claimed payload length against
 * the bytes present. Search answers then become items in the context's found list, while
 * configuration and channel-open answers are offered to the pending request.
 */
#include "multicast/datagram.h"

#include <algorithm>

#include "multicast/found_item.h"
#include "multicast/found_list.h"
#include "multicast/multicast_wire.h"
#include "multicast/pending_reply.h"
#include "protocol/comm_head.h"

namespace multicast {

void process_datagram(const ReceiveContext& context, const uint8_t* data, size_t size, const sockaddr* sender) {
    // A datagram larger than the receive area was truncated, so it is dropped before anything is
    // read.
    if (data == nullptr || size == 0 || size > kReceiveAreaSize || sender == nullptr) return;
    if (sender->sa_family != (context.ipv6 ? AF_INET6 : AF_INET)) return;

    const size_t head_at = context.group_socket ? kRoutingBlockSize : 0;
    protocol::COMM_HEAD head;
    // std::min keeps the offset inside the datagram, so one shorter than the routing block hands
    // the decoder a zero-length rest instead of a pointer past its end.
    if (!protocol::decode_comm_head(data + std::min(head_at, size), size - std::min(head_at, size), head)) return;
    // Only reply sockets require the header mark; group answers are taken without it.
    if (!context.group_socket && head.magic != protocol::COMM_HEAD_MAGIC) return;

    if (context.group_socket && !context.ipv6 && context.own_addresses != nullptr) {
        const uint32_t addressed = load_address_net(data + kRoutingAddressOffset);
        const auto& own = *context.own_addresses;
        if (std::find(own.begin(), own.end(), addressed) == own.end()) return;
    }

    // The header's length must be what really follows it: a datagram that
    // claims more is cut off or lying, and is dropped.
    const size_t payload_at = head_at + protocol::COMM_HEAD_SIZE;
    const size_t available = size - payload_at;
    // A negative length is refused before the cast, which would otherwise turn it into a huge
    // size.
    if (head.length < 0 || static_cast<size_t>(head.length) > available) return;
    const uint8_t* payload = data + payload_at;
    const size_t payload_size = static_cast<size_t>(head.length);

    switch (head.command) {
        case kCmdSearch: {
            if (context.found == nullptr) return;
            FoundItem item;
            // make_found_item refuses payloads too short for the family's item, and nothing is
            // added then.
            if (make_found_item(context.ipv6, payload, payload_size, sender, context.group_socket, &item))
                context.found->add(item);
            return;
        }
        case kCmdConfig:
        case kCmdChannelOpen:
            // Both answer kinds go to the one pending request, which decides from the header
            // whether it was waiting for this answer.
            if (context.pending != nullptr) context.pending->offer(head, payload, payload_size, sender);
            return;
        default:
            return;
    }
}

}  // namespace multicast
