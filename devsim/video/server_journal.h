// What the clients sent the simulated server and how its connections stand,
// kept so tests can wait for a request or a state instead of sleeping. Every
// wait is on one condition variable that each change notifies. The lists are
// bounded: the oldest entries go first.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "devsim/video/open_request.h"
#include "protocol/comm_head.h"

namespace devsim::video {

struct ReceivedOpen {
    int connection = 0;  // the server's number for the connection, from 1
    OpenRequest request;
};

struct ReceivedMessage {
    int connection = 0;
    std::int32_t connection_type = 0;  // what its opening request asked for
    protocol::COMM_HEAD head;
    std::vector<std::uint8_t> payload;
};

class ServerJournal {
public:
    explicit ServerJournal(std::size_t limit = 4096) : limit_(limit) {}

    void add_open(ReceivedOpen open);
    void add_message(ReceivedMessage message);
    void connection_opened();
    void connection_closed();
    void logon_accepted();

    // Remove and return the oldest entry that matches, waiting up to timeout_ms.
    std::optional<ReceivedOpen> wait_open(std::int32_t type, int timeout_ms);
    std::optional<ReceivedMessage> wait_message(std::int32_t command, int timeout_ms);
    std::vector<ReceivedOpen> opens() const;
    std::vector<ReceivedMessage> messages() const;

    std::size_t logons() const;
    bool wait_logons(std::size_t count, int timeout_ms);
    std::size_t open_connections() const;
    bool wait_open_connections(std::size_t count, int timeout_ms);
    bool wait_connections_closed(int timeout_ms);

private:
    bool wait_until(std::unique_lock<std::mutex>& lock, int timeout_ms, const std::function<bool()>& done);
    template <class T, class Match>
    std::optional<T> take(std::deque<T>& items, const Match& match, int timeout_ms);

    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<ReceivedOpen> opens_;
    std::deque<ReceivedMessage> messages_;
    std::size_t logons_ = 0;
    std::size_t open_connections_ = 0;
};

}  // namespace devsim::video
