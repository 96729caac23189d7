// The one configuration or channel-open request that waits for its answer,
// and the answer once a receive thread has matched it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "multicast/multicast_wire.h"
#include "protocol/comm_head.h"

namespace multicast {

class PendingReply {
public:
    enum class Outcome { answered, timed_out, stopped };

    struct Answer {
        int32_t result = 0;
        int32_t param1 = 0;
        int32_t param2 = 0;
        int32_t param3 = 0;
        std::array<uint8_t, kChannelReplySize> area{};
    };

    // Arming forgets any earlier answer, so it happens before the request
    // is sent: an answer quicker than the sender's next step is still seen.
    void arm_config(const uint8_t* key);
    void arm_channel_v4(uint32_t device_host_order);
    void arm_channel_v6(const in6_addr& device);
    void disarm();

    // Waits for the awaited answer, at most timeout_ms.
    Outcome wait(int timeout_ms);

    // Ends every wait at once, now and later, until reopen().
    void stop();
    void reopen();

    // A receive thread offers every configuration or channel answer; only
    // the first one that matches what is awaited is kept. True when kept.
    bool offer(const protocol::COMM_HEAD& head, const uint8_t* payload, size_t payload_size,
               const sockaddr* sender);

    Answer answer() const;

private:
    enum class Kind { none, config, channel_v4, channel_v6 };
    void arm(Kind kind);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Kind kind_ = Kind::none;
    bool answered_ = false;
    bool stopped_ = false;
    uint8_t key_[kKeySize]{};
    uint32_t device_v4_ = 0;
    in6_addr device_v6_{};
    Answer answer_;
};

}  // namespace multicast
