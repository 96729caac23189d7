// The live feeds a datagram service runs: one thread per feed, each with its
// own stop signal and a description of where it sends (Info). A feed whose
// source runs out ends by itself; its thread is collected by the next reap,
// stop or stop_all. Every wait is on one condition variable that each change
// notifies.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/event.h"
#include "platform/thread.h"

namespace devsim::video {

template <class Info>
class FeedSet {
public:
    using Body = std::function<void(const Info& info, const platform::StopSignal& stop)>;
    using Match = std::function<bool(const Info&)>;

    FeedSet() = default;
    ~FeedSet() { stop_all(); }
    FeedSet(const FeedSet&) = delete;
    FeedSet& operator=(const FeedSet&) = delete;

    // Runs body on a thread of its own unless a running feed matches
    // `already`. False when nothing was started.
    bool start(Info info, Body body, const Match& already = {}) {
        std::lock_guard lock(mutex_);
        if (already && std::any_of(feeds_.begin(), feeds_.end(),
                                   [&](const auto& f) { return !f->ended && already(f->info); }))
            return false;
        auto feed = std::make_unique<Feed>();
        feed->info = std::move(info);
        Feed* f = feed.get();
        if (!feed->thread.start(
                [this, f, body = std::move(body)] {
                    body(f->info, f->stop);
                    {
                        std::lock_guard ended_lock(mutex_);
                        f->ended = true;
                    }
                    changed_.notify_all();
                },
                false))
            return false;
        feeds_.push_back(std::move(feed));
        changed_.notify_all();
        return true;
    }

    // Stops the feeds that match and waits for their threads; what they were.
    std::vector<Info> stop(const Match& match) {
        std::list<std::unique_ptr<Feed>> taken = take([&](const Feed& f) { return match(f.info); });
        return finish(taken);
    }
    void stop_all() {
        std::list<std::unique_ptr<Feed>> taken = take([](const Feed&) { return true; });
        finish(taken);
    }
    // Collects the threads of feeds that ended by themselves.
    void reap() {
        std::list<std::unique_ptr<Feed>> taken = take([](const Feed& f) { return f.ended; });
        finish(taken);
    }

    std::vector<Info> running() const {
        std::lock_guard lock(mutex_);
        std::vector<Info> out;
        for (const auto& f : feeds_)
            if (!f->ended) out.push_back(f->info);
        return out;
    }
    // Waits until exactly `count` feeds run.
    bool wait_running(std::size_t count, int timeout_ms) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
            return static_cast<std::size_t>(
                       std::count_if(feeds_.begin(), feeds_.end(), [](const auto& f) { return !f->ended; })) == count;
        });
    }

private:
    struct Feed {
        Info info;
        platform::StopSignal stop;
        platform::Thread thread;
        bool ended = false;  // under mutex_
    };

    template <class Pred>
    std::list<std::unique_ptr<Feed>> take(const Pred& pred) {
        std::list<std::unique_ptr<Feed>> taken;
        std::lock_guard lock(mutex_);
        for (auto it = feeds_.begin(); it != feeds_.end();) {
            auto next = std::next(it);
            if (pred(**it)) taken.splice(taken.end(), feeds_, it);
            it = next;
        }
        return taken;
    }

    // Joined outside the lock: a feed's last step takes it.
    std::vector<Info> finish(std::list<std::unique_ptr<Feed>>& taken) {
        for (auto& f : taken) f->stop.request();
        std::vector<Info> out;
        for (auto& f : taken) {
            f->thread.join();
            out.push_back(f->info);
        }
        changed_.notify_all();
        return out;
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::list<std::unique_ptr<Feed>> feeds_;
};

}  // namespace devsim::video
