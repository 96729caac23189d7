// A discovery object of the build under test (gate or video-server, by the
// library the test links), started in the library's namespace of the pair
// and stopped after each test.
#pragma once

#include <memory>

#include "multicast/MultiCommand.h"
#include "pair_fixture.h"

namespace pair_test {

class DiscoveryTest : public PairTest {
protected:
    // Called from a fixture's SetUp once PairTest::SetUp has not skipped.
    void start_discovery(const multicast::MultiCommandConfig& config) {
        mc_ = multicast::CMultiCommand::create(config);
        ASSERT_NE(mc_, nullptr);
        ASSERT_EQ(mc_->start(), 1);
    }
    void TearDown() override {
        if (mc_) mc_->stop();
    }

    // The search flag clears on the search thread right after delivery.
    bool search_ends(int timeout_ms) {
        const uint32_t start = platform::tick_ms();
        while (mc_->search_running()) {
            if (platform::ticks_since(start) > static_cast<uint32_t>(timeout_ms)) return false;
            platform::sleep_ms(5);
        }
        return true;
    }

    std::shared_ptr<multicast::CMultiCommand> mc_;
};

}  // namespace pair_test
