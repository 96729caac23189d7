// What the SDK sent to the simulated gate, kept so tests can wait for a
// message and look at it. Bounded: the oldest entries go first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "protocol/gate_wire.h"

namespace devsim::gate {

// A message received on the connected-in session.
struct ReceivedMessage {
    protocol::gate::COMM_HEADER_S header;
    std::vector<std::uint8_t> payload;  // empty for a streamed firmware file
};

// A request received on a per-request connection.
struct ReceivedRequest {
    protocol::gate::REQUEST_HEADER_S header;
    std::vector<std::uint8_t> inner;    // the 32-byte block after the header of a batch delete
    std::vector<std::uint8_t> payload;  // as much as arrived; empty for a streamed firmware file
    bool authorised = false;            // user name and password matched
};

template <class T>
class Journal {
public:
    explicit Journal(std::size_t limit = 4096) : limit_(limit) {}

    void add(T item) {
        {
            std::lock_guard lock(mutex_);
            if (items_.size() >= limit_) items_.pop_front();
            items_.push_back(std::move(item));
        }
        cv_.notify_all();
    }

    // Removes and returns the oldest entry that matches, waiting up to
    // timeout_ms for one to arrive.
    std::optional<T> take(const std::function<bool(const T&)>& match, int timeout_ms) {
        std::unique_lock lock(mutex_);
        std::optional<T> found;
        cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms), [&] {
            for (auto it = items_.begin(); it != items_.end(); ++it) {
                if (match(*it)) {
                    found = std::move(*it);
                    items_.erase(it);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    std::vector<T> snapshot() const {
        std::lock_guard lock(mutex_);
        return {items_.begin(), items_.end()};
    }

    void clear() {
        std::lock_guard lock(mutex_);
        items_.clear();
    }

private:
    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<T> items_;
};

}  // namespace devsim::gate
