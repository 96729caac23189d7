// A device found by a search: the leading bytes of its answer, kept until the
// search hands it to the application, and the callback record made from it.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "multicast/multicast_wire.h"

namespace multicast {

struct FoundItem {
    bool ipv6 = false;
    // The address the answer came from (IPv4 network order / IPv6 bytes).
    uint32_t sender_v4_net = 0;
    in6_addr sender_v6{};
    // IPv4 items use the first kItemSizeV4 bytes, already in the form the
    // callback reads: sender at 104, the four addresses in network order.
    std::array<uint8_t, kItemSizeV6> bytes{};

    const uint8_t* key() const { return &bytes[item::kKey]; }
    int32_t kind() const { return static_cast<int32_t>(load_u32(&bytes[item::kKind])); }
};

// Builds an item from a search answer's payload, or returns false when the
// payload cannot hold one. `group_form` says the answer came through a group
// socket (IPv4 answers there may carry their addresses a second time).
bool make_found_item(bool ipv6, const uint8_t* payload, size_t payload_size, const sockaddr* sender,
                     bool group_form, FoundItem* out);

// Both families count a device once: IPv4 by its address and key, IPv6 by
// its key alone (one device may answer from more than one IPv6 address).
bool same_device(const FoundItem& a, const FoundItem& b);

// What one search callback receives for an IPv4 device. Texts point into the
// record's own storage and live as long as the record.
struct FoundDevice {
    int32_t kind = 0;
    const char* text = nullptr;
    const char* sender = nullptr;
    const uint8_t* key = nullptr;
    uint16_t value114 = 0;
    uint16_t value116 = 0;
    const char* address120 = nullptr;
    const char* address124 = nullptr;
    const char* address128 = nullptr;
    const char* address132 = nullptr;
    uint16_t value136 = 0;
    uint32_t value140 = 0;
    int32_t count = 0;
    uint32_t value17 = 0;
};

struct FoundDevice6 {
    int32_t kind = 0;
    const char* text = nullptr;
    uint8_t address144[16]{};
    const uint8_t* key = nullptr;
    uint16_t value114 = 0;
    uint16_t value116 = 0;
    const char* text160 = nullptr;
    uint8_t address164[16]{};
    uint8_t address180[16]{};
    uint8_t address196[16]{};
    uint16_t value136 = 0;
    uint32_t value140 = 0;
    int32_t count = 0;
    uint32_t value17 = 0;
};

// A callback record together with the texts it points to. Not copyable: the
// record's pointers lead into this object.
class DeliveryRecord {
public:
    // convert_text: the device text is UTF-8 on the wire and goes to the
    // application in the system code page (the gate SDK does this).
    DeliveryRecord(const FoundItem& item, int32_t count, bool convert_text);
    DeliveryRecord(const DeliveryRecord&) = delete;
    DeliveryRecord& operator=(const DeliveryRecord&) = delete;

    const FoundDevice& device() const { return device_; }
    const FoundDevice6& device6() const { return device6_; }

    // The record of a search that found nothing: everything zero or null but
    // the key, which points to six zero bytes.
    static FoundDevice empty();

private:
    std::array<uint8_t, kKeySize> key_{};
    char text_[256]{};  // converted text may need more room than the 64 bytes it came in
    char sender_[16]{};
    char addresses_[4][16]{};
    char text160_[12]{};
    FoundDevice device_;
    FoundDevice6 device6_;
};

}  // namespace multicast
