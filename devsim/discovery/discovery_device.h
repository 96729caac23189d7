// A simulated device that answers the discovery datagrams: searches (on the
// broadcast and group ports, IPv4 and IPv6), configuration requests and
// multicast channel requests. One DiscoveryDevice can stand for several
// devices at once, each with its own key, kind and way of answering.
//
// start() makes its sockets in the calling thread's network namespace, so a
// test can start it from a thread that has entered the peer namespace of a
// veth pair. Everything it receives is logged for the test to inspect.
#pragma once

#include <netinet/in.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devsim/discovery/device_wire.h"
#include "platform/address.h"
#include "platform/event.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "protocol/comm_head.h"

namespace devsim::discovery {

enum class AnswerForm {
    direct,  // to the asking socket, bare
    group,   // to the group named in the request, behind a routing block
    both,    // the two, so the asker hears every answer twice
};

// How the device takes the credentials of configuration and channel
// requests, which arrive scrambled first and plain on the retry.
enum class CredentialRule {
    accept,            // either form: result 0
    refuse_scrambled,  // scrambled: 2, plain: 0
    refuse_always,     // 2 both times
};

struct SimulatedDevice {
    std::array<uint8_t, 6> key{};
    int32_t kind = 12290;
    std::string text = "Simulated device";  // UTF-8, at most 63 bytes
    uint32_t value17 = 0x1b1b1b1b;            // the "no value" pattern
    uint16_t value114 = 0;
    uint16_t value116 = 0;
    uint16_t value136 = 0;
    uint32_t value140 = 0;
    std::array<uint32_t, 4> addresses{};  // offsets 120..132, host order
    // When set, IPv4 answers are 448 bytes and repeat three addresses at
    // 436/440/444, claimed by the device's own address at 432.
    std::optional<std::array<uint32_t, 3>> alternate;
    uint32_t value160 = 0;
    std::array<in6_addr, 3> addresses6{};  // offsets 164, 180, 196
    AnswerForm form = AnswerForm::direct;
    // The host named in the routing block of group answers; 0 names the
    // host that asked, as a device does.
    uint32_t routing_host = 0;
    bool answer_ipv6 = true;
};

struct DeviceOptions {
    uint32_t address_v4 = 0;  // the device's own address, host order
    in6_addr address_v6{};
    unsigned interface_v6 = 0;
    std::vector<SimulatedDevice> devices;
    CredentialRule credentials = CredentialRule::accept;
    std::string user = "admin";
    std::string password = "123456";
    // The answer to a channel-open request.
    int32_t channel_result = 0;
    int32_t channel_param1 = 0;
    int32_t channel_param2 = 0;
    int32_t channel_param3 = 0;
    std::array<uint8_t, wire::kChannelReply> channel_reply{};
};

struct Received {
    uint32_t tick = 0;  // platform::tick_ms() on arrival
    bool ipv6 = false;
    uint16_t port = 0;  // the device's port it arrived on
    platform::Endpoint from;
    protocol::COMM_HEAD head;
    std::vector<uint8_t> bytes;  // the whole datagram
};

// A configuration request as the device reads it.
struct ConfigSeen {
    bool ipv6 = false;
    bool scrambled = false;  // credentials matched only after unscrambling
    bool plain = false;      // credentials matched as they came
    std::string text;        // device text, unscrambled when scrambled is set
    std::array<uint8_t, 6> key{};
    std::vector<uint8_t> record;  // 144 or 212 bytes as sent
};
std::optional<ConfigSeen> decode_config(const Received& r, const std::string& user, const std::string& password);

class DiscoveryDevice {
public:
    explicit DiscoveryDevice(DeviceOptions options);
    ~DiscoveryDevice();
    DiscoveryDevice(const DiscoveryDevice&) = delete;
    DiscoveryDevice& operator=(const DiscoveryDevice&) = delete;

    // False when a socket could not be made or a group not joined.
    bool start();
    void stop();

    std::vector<Received> received() const;
    // Waits until `done` holds for the log (checked on every arrival).
    bool wait_until(const std::function<bool(const std::vector<Received>&)>& done, int timeout_ms) const;
    size_t count(int32_t command) const;

private:
    void loop();
    void handle(int fd, bool ipv6, uint16_t port);
    void answer_search(const Received& r);
    void answer_config(const Received& r);
    void answer_channel(const Received& r);
    int32_t credential_result(const uint8_t* user_field, const uint8_t* password_field) const;
    bool repeated(const Received& r);
    std::vector<uint8_t> item(const SimulatedDevice& d, bool ipv6) const;
    void send_direct(const Received& r, const std::vector<uint8_t>& datagram);
    void send_group(const Received& r, const uint8_t* group, uint16_t port, const std::vector<uint8_t>& datagram,
                    uint32_t routing_host);

    const DeviceOptions options_;
    platform::StopSignal stop_;
    platform::Socket broadcast_;
    platform::Socket group4_;
    platform::Socket group6_;
    platform::Socket send4_;
    platform::Socket send6_;
    platform::Thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Received> log_;
    // Requests reach the device on two ports at once; each is answered once.
    std::vector<uint8_t> last_answered_;
    uint32_t last_answered_tick_ = 0;
};

}  // namespace devsim::discovery
