// The configuration and channel requests a video-server client sends through
// the discovery group: checking the caller's arguments and laying out the
// records. Texts travel scrambled with the newer key; a device that wants
// them plain is asked a second time with the same record unscrambled.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "multicast/multicast_wire.h"

namespace multicast {

inline constexpr size_t kMaxCredentialLength = 16;
inline constexpr size_t kMaxDeviceTextLength = 63;

struct ConfigArguments {
    const uint8_t* key = nullptr;  // six bytes, from the device's search answer
    const char* user = nullptr;
    const char* password = nullptr;
    const char* new_address = nullptr;  // a colon makes the request IPv6
    const char* text = nullptr;
    // IPv4: four dotted addresses. IPv6: the decimal text of the value at
    // 160, then three IPv6 addresses (empty or null leaves a field zero).
    const char* address2 = nullptr;
    const char* address3 = nullptr;
    const char* address4 = nullptr;
    const char* address5 = nullptr;
    uint16_t value1 = 0;
    uint16_t value2 = 0;
    uint16_t value3 = 0;
};

struct ConfigRecord {
    bool ipv6 = false;
    std::array<uint8_t, kItemSizeV6> bytes{};  // IPv4 uses the first kItemSizeV4
    size_t size() const { return ipv6 ? kItemSizeV6 : kItemSizeV4; }
};

// False when an argument is refused (the caller's result is then 100).
// The record's texts are scrambled already.
bool build_config_record(const ConfigArguments& args, ConfigRecord* out);
// Scrambles the three texts again: applied to a scrambled record it gives
// the plain one back.
void rescramble_config_texts(ConfigRecord* record);
std::vector<uint8_t> config_datagram(const ConfigRecord& record);

struct ChannelArguments {
    uint32_t argument4 = 0;
    const char* text1 = nullptr;  // at most 63 characters; null is empty
    const char* text2 = nullptr;  // at most 16
    const char* text3 = nullptr;  // at most 16
    uint32_t argument112 = 0;
};

struct ChannelBlock {
    bool ipv6 = false;
    std::array<uint8_t, kChannelBlockSizeV6> bytes{};  // IPv4 uses the first kChannelBlockSizeV4
    size_t size() const { return ipv6 ? kChannelBlockSizeV6 : kChannelBlockSizeV4; }
};

// False when a text does not fit its field. Texts come out scrambled.
bool build_channel_block_v4(uint32_t device_host_order, const ChannelArguments& args, ChannelBlock* out);
bool build_channel_block_v6(const in6_addr& device, const ChannelArguments& args, ChannelBlock* out);
void rescramble_channel_texts(ChannelBlock* block);
std::vector<uint8_t> channel_open_datagram(const ChannelBlock& block);

// Stop (10) and keep-alive (1) requests for a multicast channel. IPv4: the
// two values go to parameters 1 and 3. IPv6: value3 goes to parameter 3 and
// the server's address into the block.
std::vector<uint8_t> channel_control_datagram_v4(int32_t command, int32_t value1, int32_t value3);
std::vector<uint8_t> channel_control_datagram_v6(int32_t command, int32_t value3, const in6_addr& server);

}  // namespace multicast
