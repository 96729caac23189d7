/*
 * Holds one awaited configuration or channel-open answer under a single mutex. The sender arms it
 * with a key or device address, and receive threads call offer with every answer. wait sleeps on
 * changed_ until offer keeps one, stop is called or the timeout passes. Once wait reports
 * answered, answer() copies the kept result out.
 */
#include "multicast/pending_reply.h"

#include <chrono>
#include <cstring>

namespace multicast {

void PendingReply::arm(Kind kind) {
    // Callers already hold mutex_; clearing answered_ and answer_ makes a new request ignore the
    // last one's result.
    kind_ = kind;
    answered_ = false;
    answer_ = Answer{};
}

void PendingReply::arm_config(const uint8_t* key) {
    std::lock_guard<std::mutex> lock(mutex_);
    arm(Kind::config);
    std::memcpy(key_, key, kKeySize);
}

void PendingReply::arm_channel_v4(uint32_t device_host_order) {
    std::lock_guard<std::mutex> lock(mutex_);
    arm(Kind::channel_v4);
    device_v4_ = device_host_order;
}

void PendingReply::arm_channel_v6(const in6_addr& device) {
    std::lock_guard<std::mutex> lock(mutex_);
    arm(Kind::channel_v6);
    device_v6_ = device;
}

void PendingReply::disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the kind is reset, so a kept answer stays readable and offer refuses every new one.
    kind_ = Kind::none;
}

PendingReply::Outcome PendingReply::wait(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A negative timeout becomes zero: the predicate is checked once, without blocking.
    const bool woke = changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms),
                                        [this] { return answered_ || stopped_; });
    // Stop wins over an answer seen in the same wait.
    if (stopped_) return Outcome::stopped;
    return woke ? Outcome::answered : Outcome::timed_out;
}

void PendingReply::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

void PendingReply::reopen() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = false;
}

bool PendingReply::offer(const protocol::COMM_HEAD& head, const uint8_t* payload, size_t payload_size,
                         const sockaddr* sender) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first matching answer per arming is kept; a null sender cannot be matched.
    if (answered_ || sender == nullptr) return false;
    if (head.command == kCmdConfig) {
        // The key spans bytes 108 to 113, so a payload under 114 bytes is refused.
        if (kind_ != Kind::config || payload_size < item::kKey + kKeySize) return false;
        if (std::memcmp(payload + item::kKey, key_, kKeySize) != 0) return false;
    } else if (head.command == kCmdChannelOpen) {
        // The family must match too: an IPv6 sender never answers an IPv4 request.
        if (kind_ == Kind::channel_v4 && sender->sa_family == AF_INET) {
            sockaddr_in s4;
            std::memcpy(&s4, sender, sizeof s4);
            if (ntohl(s4.sin_addr.s_addr) != device_v4_) return false;
        } else if (kind_ == Kind::channel_v6 && sender->sa_family == AF_INET6) {
            sockaddr_in6 s6;
            std::memcpy(&s6, sender, sizeof s6);
            if (std::memcmp(&s6.sin6_addr, &device_v6_, sizeof device_v6_) != 0) return false;
        } else {
            return false;
        }
        // A shorter answer leaves the rest of the area zero rather than
        // showing whatever an earlier answer left there.
        std::memcpy(answer_.area.data(), payload, payload_size < kChannelReplySize ? payload_size : kChannelReplySize);
        answer_.param1 = head.param1;
        answer_.param2 = head.param2;
        answer_.param3 = head.param3;
    } else {
        return false;
    }
    answer_.result = head.result;
    answered_ = true;
    changed_.notify_all();
    return true;
}

PendingReply::Answer PendingReply::answer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answer_;
}

}  // namespace multicast
