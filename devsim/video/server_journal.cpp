/*
 * Keeps the record of opens, messages, logons and open connections under one mutex. Each change is
 * made under the lock, the lock is released, and then every waiter on changed_ is notified.
 * Waiters test their predicate under the same lock, so a change made before a wait starts is still
 * seen. take serves both wait_open and wait_message: it removes the first matching entry, so two
 * waits never return the same one.
 */
#include "devsim/video/server_journal.h"

#include <chrono>

namespace devsim::video {

void ServerJournal::add_open(ReceivedOpen open) {
    {
        std::lock_guard lock(mutex_);
        // At the limit the oldest entry is dropped first: with the default 4096, the 4097th open
        // discards the first.
        if (opens_.size() >= limit_) opens_.pop_front();
        opens_.push_back(std::move(open));
    }
    // Notified after the scope closes, so woken waiters do not block at once on a mutex still
    // held.
    changed_.notify_all();
}

void ServerJournal::add_message(ReceivedMessage message) {
    {
        std::lock_guard lock(mutex_);
        if (messages_.size() >= limit_) messages_.pop_front();
        messages_.push_back(std::move(message));
    }
    changed_.notify_all();
}

void ServerJournal::connection_opened() {
    {
        std::lock_guard lock(mutex_);
        ++open_connections_;
    }
    changed_.notify_all();
}

void ServerJournal::connection_closed() {
    {
        std::lock_guard lock(mutex_);
        --open_connections_;
    }
    changed_.notify_all();
}

void ServerJournal::logon_accepted() {
    {
        std::lock_guard lock(mutex_);
        ++logons_;
    }
    changed_.notify_all();
}

bool ServerJournal::wait_until(std::unique_lock<std::mutex>& lock, int timeout_ms,
                               const std::function<bool()>& done) {
    // A negative time-out becomes 0, so the predicate is tested once with no wait; the result is
    // the predicate's last value.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms), done);
}

template <class T, class Match>
std::optional<T> ServerJournal::take(std::deque<T>& items, const Match& match, int timeout_ms) {
    std::unique_lock lock(mutex_);
    std::optional<T> found;
    // The predicate may run on every wake-up; it moves and erases only on a match and returns at
    // once, so the erased iterator is never used again.
    wait_until(lock, timeout_ms, [&] {
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (match(*it)) {
                found = std::move(*it);
                items.erase(it);
                return true;
            }
        }
        return false;
    });
    // Empty when no entry matched before the time-out.
    return found;
}

std::optional<ReceivedOpen> ServerJournal::wait_open(std::int32_t type, int timeout_ms) {
    return take(opens_, [type](const ReceivedOpen& o) { return o.request.type == type; }, timeout_ms);
}

std::optional<ReceivedMessage> ServerJournal::wait_message(std::int32_t command, int timeout_ms) {
    return take(messages_, [command](const ReceivedMessage& m) { return m.head.command == command; }, timeout_ms);
}

std::vector<ReceivedOpen> ServerJournal::opens() const {
    std::lock_guard lock(mutex_);
    // Copies, so the caller reads them without holding the lock.
    return {opens_.begin(), opens_.end()};
}

std::vector<ReceivedMessage> ServerJournal::messages() const {
    std::lock_guard lock(mutex_);
    return {messages_.begin(), messages_.end()};
}

std::size_t ServerJournal::logons() const {
    std::lock_guard lock(mutex_);
    return logons_;
}

bool ServerJournal::wait_logons(std::size_t count, int timeout_ms) {
    std::unique_lock lock(mutex_);
    return wait_until(lock, timeout_ms, [&] { return logons_ >= count; });
}

std::size_t ServerJournal::open_connections() const {
    std::lock_guard lock(mutex_);
    return open_connections_;
}

bool ServerJournal::wait_open_connections(std::size_t count, int timeout_ms) {
    std::unique_lock lock(mutex_);
    return wait_until(lock, timeout_ms, [&] { return open_connections_ >= count; });
}

bool ServerJournal::wait_connections_closed(int timeout_ms) {
    std::unique_lock lock(mutex_);
    return wait_until(lock, timeout_ms, [&] { return open_connections_ == 0; });
}

}  // namespace devsim::video
