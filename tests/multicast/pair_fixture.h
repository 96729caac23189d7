// Shared pieces of the discovery tests that run in a namespace pair: the
// fixture that refuses to run anywhere else, a simulated device started in
// the peer namespace, and a recorder for search callbacks.
#pragma once

#include <net/if.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devsim/discovery/discovery_device.h"
#include "multicast/found_item.h"
#include "platform/clock.h"
#include "tests/netns/pair_env.h"

namespace pair_test {

using devsim::discovery::AnswerForm;
using devsim::discovery::DeviceOptions;
using devsim::discovery::DiscoveryDevice;
using devsim::discovery::Received;
using devsim::discovery::SimulatedDevice;

class PairTest : public testing::Test {
protected:
    void SetUp() override {
        auto pair = netns_pair::pair_environment();
        if (!pair) GTEST_SKIP() << "sends to the discovery groups: runs only inside tests/netns/run-pair";
        pair_ = *pair;
    }

    // The device side of the pair with the given devices behind it.
    DeviceOptions device_options(std::vector<SimulatedDevice> devices = {}) const {
        DeviceOptions o;
        o.address_v4 = pair_.dev_v4;
        o.address_v6 = pair_.dev_v6;
        o.devices = std::move(devices);
        return o;
    }

    // Replaces any device started before.
    DiscoveryDevice& start_device(DeviceOptions options) {
        device_.reset();
        bool started = false;
        const bool entered = netns_pair::run_in_peer(pair_, [&] {
            options.interface_v6 = if_nametoindex(pair_.dev_interface.c_str());
            device_ = std::make_unique<DiscoveryDevice>(options);
            started = device_->start();
        });
        EXPECT_TRUE(entered && started) << "simulated device did not start";
        return *device_;
    }

    static SimulatedDevice device(uint8_t last_key_byte, int32_t kind = 12290, AnswerForm form = AnswerForm::direct) {
        SimulatedDevice d;
        d.key = {0x02, 0, 0, 0, 0, last_key_byte};
        d.kind = kind;
        d.form = form;
        return d;
    }

    netns_pair::PairEnvironment pair_;
    std::unique_ptr<DiscoveryDevice> device_;
};

// What one callback saw, copied out of the call.
struct Seen {
    uint32_t tick = 0;
    int32_t kind = 0;
    bool has_text = false;
    std::string text;
    std::string sender;
    std::array<uint8_t, 6> key{};
    std::string addresses[4];
    int32_t count = 0;
    uint32_t value17 = 0;
    std::array<uint8_t, 16> address144{};
    std::string text160;
};

class Recorder {
public:
    void operator()(const multicast::FoundDevice& d) {
        Seen s;
        s.kind = d.kind;
        s.has_text = d.text != nullptr;
        if (d.text) s.text = d.text;
        if (d.sender) s.sender = d.sender;
        std::memcpy(s.key.data(), d.key, 6);
        const char* a[4] = {d.address120, d.address124, d.address128, d.address132};
        for (int i = 0; i < 4; ++i)
            if (a[i]) s.addresses[i] = a[i];
        s.count = d.count;
        s.value17 = d.value17;
        add(s);
    }
    void operator()(const multicast::FoundDevice6& d) {
        Seen s;
        s.kind = d.kind;
        s.has_text = d.text != nullptr;
        if (d.text) s.text = d.text;
        std::memcpy(s.key.data(), d.key, 6);
        std::memcpy(s.address144.data(), d.address144, 16);
        s.text160 = d.text160 ? d.text160 : "";
        s.count = d.count;
        s.value17 = d.value17;
        add(s);
    }

    // Waits until at least n calls were made.
    bool wait_for(size_t n, int timeout_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return seen_.size() >= n; });
    }
    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    void add(Seen s) {
        s.tick = platform::tick_ms();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(std::move(s));
        }
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
};

// A callback that records into a recorder the test keeps.
template <typename Record>
std::function<void(const Record&)> into(const std::shared_ptr<Recorder>& r) {
    return [r](const Record& d) { (*r)(d); };
}

}  // namespace pair_test
