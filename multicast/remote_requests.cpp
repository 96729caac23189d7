/*
 * Turns caller arguments into configuration records and channel blocks and wraps them in discovery
 * datagrams. Each builder checks its texts and addresses and writes fields at the multicast_wire.h
 * offsets into a zeroed array. It scrambles the text fields with the newer key as its last step,
 * and the rescramble functions undo that. Builders write to out only on success, so a refused
 * argument leaves the caller's record unchanged.
 */
#include "multicast/remote_requests.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "multicast/scramble.h"
#include "platform/address.h"

namespace multicast {

namespace {

// Copies text into a field that keeps room for its NUL; false when it does
// not fit. Null counts as empty.
bool copy_text(uint8_t* field, size_t field_size, const char* text) {
    if (text == nullptr) return true;
    const size_t n = strnlen(text, field_size);
    // strnlen stops at field_size, so a text that fills the field is refused: 17 characters in a
    // 17-byte field fail, 16 pass. The NUL is not copied; the zeroed field ends the text.
    if (n >= field_size) return false;
    std::memcpy(field, text, n);
    return true;
}

void scramble_field(uint8_t* field, size_t field_size) {
    // scramble_text stops at the first NUL or at field_size, so a field's zero tail stays zero.
    scramble_text(reinterpret_cast<char*>(field), field_size, kScrambleKeyNew);
}

bool empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// An optional IPv6 text: empty leaves the field zero, anything else must parse.
bool optional_ipv6(const char* text, uint8_t* field) {
    if (empty(text)) return true;
    in6_addr a;
    if (!platform::parse_ipv6(text, &a)) return false;
    std::memcpy(field, &a, sizeof a);
    return true;
}

bool optional_decimal(const char* text, uint32_t* out) {
    *out = 0;
    if (empty(text)) return true;
    // Only digits pass, since strtoull would also accept a sign or leading spaces.
    for (const char* p = text; *p != '\0'; ++p)
        if (*p < '0' || *p > '9') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // errno catches values past unsigned long long; the bound catches those over 32 bits, e.g.
    // 4294967296.
    if (errno != 0 || v > 0xFFFFFFFFull) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

bool build_config_record(const ConfigArguments& a, ConfigRecord* out) {
    if (a.key == nullptr || a.user == nullptr || a.password == nullptr || a.text == nullptr) return false;
    // These limits leave room for the NUL: 16 in the 17-byte credential fields and 63 in the
    // 64-byte text field, so the copy_text results below need no check.
    if (strnlen(a.user, kMaxCredentialLength + 1) > kMaxCredentialLength) return false;
    if (strnlen(a.password, kMaxCredentialLength + 1) > kMaxCredentialLength) return false;
    if (strnlen(a.text, kMaxDeviceTextLength + 1) > kMaxDeviceTextLength) return false;

    ConfigRecord r;
    // A colon in new_address alone picks the family, and with it the record size: 212 bytes for
    // IPv6 and 144 for IPv4.
    r.ipv6 = a.new_address != nullptr && std::strchr(a.new_address, ':') != nullptr;
    uint8_t* b = r.bytes.data();
    copy_text(b + item::kUser, item::kCredentialSize, a.user);
    copy_text(b + item::kPassword, item::kCredentialSize, a.password);
    copy_text(b + item::kText, item::kTextSize, a.text);
    std::memcpy(b + item::kKey, a.key, kKeySize);
    store_u16(b + item::kValue114, a.value1);
    store_u16(b + item::kValue116, a.value2);
    store_u16(b + item::kValue136, a.value3);

    if (r.ipv6) {
        // A device told to take an address we could not read would end up
        // on "::"; refuse instead.
        in6_addr address;
        if (!platform::parse_ipv6(a.new_address, &address)) return false;
        std::memcpy(b + item::kAddress144, &address, sizeof address);
        uint32_t v160;
        // In the IPv6 form address2 carries the decimal value stored at 160; empty gives zero.
        if (!optional_decimal(a.address2, &v160)) return false;
        store_u32(b + item::kValue160, v160);
        if (!optional_ipv6(a.address3, b + item::kAddress164) || !optional_ipv6(a.address4, b + item::kAddress180) ||
            !optional_ipv6(a.address5, b + item::kAddress196))
            return false;
    } else {
        // IPv4: all five addresses are required, each stored as a little-endian u32 of its
        // host-order value.
        const char* texts[5] = {a.new_address, a.address2, a.address3, a.address4, a.address5};
        const size_t offsets[5] = {item::kSender, item::kAddress120, item::kAddress124, item::kAddress128,
                                   item::kAddress132};
        for (int i = 0; i < 5; ++i) {
            uint32_t host;
            if (texts[i] == nullptr || !platform::parse_ipv4(texts[i], &host)) return false;
            store_u32(b + offsets[i], host);
        }
    }
    // Scrambling runs only once every field has been accepted.
    rescramble_config_texts(&r);
    *out = r;
    return true;
}

void rescramble_config_texts(ConfigRecord* r) {
    scramble_field(&r->bytes[item::kUser], item::kCredentialSize);
    scramble_field(&r->bytes[item::kPassword], item::kCredentialSize);
    scramble_field(&r->bytes[item::kText], item::kTextSize);
}

std::vector<uint8_t> config_datagram(const ConfigRecord& r) {
    protocol::COMM_HEAD head;
    head.command = kCmdConfig;
    head.param3 = 1;
    // size() sends 144 or 212 bytes, so an IPv4 record's unused tail never goes out.
    return build_request(head, r.ipv6, r.bytes.data(), r.size());
}

namespace {

bool fill_channel_texts(const ChannelArguments& a, ChannelBlock* b) {
    uint8_t* p = b->bytes.data();
    store_u32(p + channel::kArgument4, a.argument4);
    store_u32(p + channel::kArgument112, a.argument112);
    // text2 takes 17 bytes from 76, so text3 starts at 93; at most 63, 16 and 16 characters fit.
    if (!copy_text(p + channel::kText1, channel::kText1Size, a.text1) ||
        !copy_text(p + channel::kText2, channel::kText23Size, a.text2) ||
        !copy_text(p + channel::kText3, channel::kText23Size, a.text3))
        return false;
    rescramble_channel_texts(b);
    return true;
}

}  // namespace

bool build_channel_block_v4(uint32_t device_host_order, const ChannelArguments& a, ChannelBlock* out) {
    ChannelBlock b;
    store_address_net(&b.bytes[channel::kAddress], device_host_order);
    if (!fill_channel_texts(a, &b)) return false;
    *out = b;
    return true;
}

bool build_channel_block_v6(const in6_addr& device, const ChannelArguments& a, ChannelBlock* out) {
    ChannelBlock b;
    b.ipv6 = true;
    // ipv6 makes size() 148, so the address at 128 to 143 lies inside the block that is sent.
    std::memcpy(&b.bytes[channel::kAddressV6], &device, sizeof device);
    if (!fill_channel_texts(a, &b)) return false;
    *out = b;
    return true;
}

void rescramble_channel_texts(ChannelBlock* b) {
    scramble_field(&b->bytes[channel::kText1], channel::kText1Size);
    scramble_field(&b->bytes[channel::kText2], channel::kText23Size);
    scramble_field(&b->bytes[channel::kText3], channel::kText23Size);
}

std::vector<uint8_t> channel_open_datagram(const ChannelBlock& b) {
    protocol::COMM_HEAD head;
    head.command = kCmdChannelOpen;
    return build_request(head, b.ipv6, b.bytes.data(), b.size());
}

// No body: only the reply-to block follows the header.
std::vector<uint8_t> channel_control_datagram_v4(int32_t command, int32_t value1, int32_t value3) {
    protocol::COMM_HEAD head;
    head.command = command;
    head.param1 = value1;
    head.param3 = value3;
    return build_request(head, false);
}

std::vector<uint8_t> channel_control_datagram_v6(int32_t command, int32_t value3, const in6_addr& server) {
    protocol::COMM_HEAD head;
    head.command = command;
    head.param3 = value3;
    // The zeroed block carries only the mark at 0 and the server address at kAddressV6.
    std::array<uint8_t, kChannelBlockSizeV6> block{};
    store_u32(&block[0], channel::kV6RequestMark);
    std::memcpy(&block[channel::kAddressV6], &server, sizeof server);
    return build_request(head, true, block.data(), block.size());
}

}  // namespace multicast
