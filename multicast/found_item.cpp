/*
 * Turns search-answer payloads into stored items and stored items into callback records.
 * make_found_item copies the item's leading bytes and writes the real sender over the sender
 * field. For IPv4 it also stores the four addresses in network order, taking three of them from a
 * second block when a group answer names its sender as that block's owner. DeliveryRecord formats
 * those bytes as texts in its own buffers and points both record kinds at them.
 */
#include "multicast/found_item.h"

#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "platform/address.h"
#include "platform/codepage.h"

namespace multicast {

namespace {

// Devices send their addresses as host-order numbers; the callback shows
// them, like the sender, from network order.
void to_network_order(uint8_t* field, uint32_t host_order) { store_address_net(field, host_order); }

// 16 bytes hold the longest dotted IPv4 text plus its NUL, so snprintf never cuts a valid address.
void format_net_address(const uint8_t* field, char (&out)[16]) {
    std::snprintf(out, sizeof out, "%s", platform::format_ipv4(load_address_net(field)).c_str());
}

}  // namespace

bool make_found_item(bool ipv6, const uint8_t* payload, size_t payload_size, const sockaddr* sender,
                     bool group_form, FoundItem* out) {
    // Payload bytes past the family's item size are ignored; only the first `size` bytes are
    // copied.
    const size_t size = ipv6 ? kItemSizeV6 : kItemSizeV4;
    if (payload == nullptr || payload_size < size || sender == nullptr) return false;
    if (sender->sa_family != (ipv6 ? AF_INET6 : AF_INET)) return false;

    FoundItem it;
    it.ipv6 = ipv6;
    std::memcpy(it.bytes.data(), payload, size);
    if (ipv6) {
        sockaddr_in6 s6;
        // The family was checked just above, so the sender really has the sockaddr_in6 form.
        std::memcpy(&s6, sender, sizeof s6);
        it.sender_v6 = s6.sin6_addr;
        // No IPv4 address to write for an IPv6 answer; leave nothing of the
        // device's own bytes there either, so the field is plainly empty.
        std::memset(&it.bytes[item::kSender], 0, 4);
        *out = it;
        return true;
    }

    sockaddr_in s4;
    std::memcpy(&s4, sender, sizeof s4);
    it.sender_v4_net = s4.sin_addr.s_addr;
    // The device's own sender field is replaced by the address the answer actually came from.
    std::memcpy(&it.bytes[item::kSender], &s4.sin_addr.s_addr, 4);
    const uint32_t sender_host = ntohl(s4.sin_addr.s_addr);

    uint32_t a120 = load_u32(&payload[item::kAddress120]);
    uint32_t a124 = load_u32(&payload[item::kAddress124]);
    // The address at 128 is never taken from the second block, unlike the other three.
    const uint32_t a128 = load_u32(&payload[item::kAddress128]);
    uint32_t a132 = load_u32(&payload[item::kAddress132]);
    // The second block is used only when the payload reaches kAlternateEnd and its owner field, in
    // host order, equals the sender.
    if (group_form && payload_size >= item::kAlternateEnd &&
        load_u32(&payload[item::kAlternateOwner]) == sender_host) {
        a120 = load_u32(&payload[item::kAlternate120]);
        a124 = load_u32(&payload[item::kAlternate124]);
        a132 = load_u32(&payload[item::kAlternate132]);
    }
    to_network_order(&it.bytes[item::kAddress120], a120);
    to_network_order(&it.bytes[item::kAddress124], a124);
    to_network_order(&it.bytes[item::kAddress128], a128);
    to_network_order(&it.bytes[item::kAddress132], a132);
    *out = it;
    return true;
}

bool same_device(const FoundItem& a, const FoundItem& b) {
    // Items of different families never count as the same device.
    if (a.ipv6 != b.ipv6) return false;
    if (std::memcmp(a.key(), b.key(), kKeySize) != 0) return false;
    return a.ipv6 || a.sender_v4_net == b.sender_v4_net;
}

DeliveryRecord::DeliveryRecord(const FoundItem& it, int32_t count, bool convert_text) {
    const uint8_t* b = it.bytes.data();
    std::memcpy(key_.data(), it.key(), kKeySize);
    // The wire field need not end in a NUL; the copy always does.
    const char* wire_text = reinterpret_cast<const char*>(&b[item::kText]);
    if (convert_text) {
        platform::utf8_to_system(wire_text, item::kTextSize, text_, sizeof text_);
    } else {
        // n never exceeds kTextSize, and the NUL is written at n.
        size_t n = strnlen(wire_text, item::kTextSize);
        std::memcpy(text_, wire_text, n);
        text_[n] = '\0';
    }
    uint32_t v17 = load_u32(&b[item::kValue17]);
    // The empty marker is handed on as 0.
    if (v17 == item::kValue17Empty) v17 = 0;

    // Both record kinds are filled for every item, so device() and device6() each return valid
    // common fields.
    auto fill_common = [&](auto& d) {
        d.kind = it.kind();
        d.text = text_;
        d.key = key_.data();
        d.value114 = load_u16(&b[item::kValue114]);
        d.value116 = load_u16(&b[item::kValue116]);
        d.value136 = load_u16(&b[item::kValue136]);
        d.value140 = load_u32(&b[item::kValue140]);
        d.count = count;
        d.value17 = v17;
    };
    fill_common(device_);
    fill_common(device6_);

    if (it.ipv6) {
        std::memcpy(device6_.address144, &b[item::kAddress144], 16);
        std::memcpy(device6_.address164, &b[item::kAddress164], 16);
        std::memcpy(device6_.address180, &b[item::kAddress180], 16);
        std::memcpy(device6_.address196, &b[item::kAddress196], 16);
        // 12 bytes hold any 32-bit unsigned decimal (at most 10 digits) plus its NUL.
        std::snprintf(text160_, sizeof text160_, "%u", load_u32(&b[item::kValue160]));
        device6_.text160 = text160_;
        // For IPv6 the sender and the four IPv4 address pointers stay null.
        return;
    }
    format_net_address(&b[item::kSender], sender_);
    const size_t offsets[4] = {item::kAddress120, item::kAddress124, item::kAddress128, item::kAddress132};
    for (int i = 0; i < 4; ++i) format_net_address(&b[offsets[i]], addresses_[i]);
    device_.sender = sender_;
    device_.address120 = addresses_[0];
    device_.address124 = addresses_[1];
    device_.address128 = addresses_[2];
    device_.address132 = addresses_[3];
}

FoundDevice DeliveryRecord::empty() {
    // Static storage keeps the key pointer valid after the record is returned by value.
    static const uint8_t kNoKey[kKeySize] = {};
    FoundDevice d;
    d.key = kNoKey;
    return d;
}

}  // namespace multicast
