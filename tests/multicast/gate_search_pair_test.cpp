// Searches of the gate SDK's discovery object, which differ from the
// video-server SDK's: gate kinds only, text in the system code page, no
// routing check, and silence when nothing was found.
#include <gtest/gtest.h>

#include "discovery_fixture.h"
#include "platform/codepage.h"

namespace {

using namespace pair_test;
using multicast::FoundDevice;
using multicast::SearchStart;

class GateSearch : public DiscoveryTest {
protected:
    void SetUp() override {
        PairTest::SetUp();
        if (IsSkipped()) return;
        multicast::MultiCommandConfig config;
        config.local_address = pair_.lib_v4;  // as the application names it
        start_discovery(config);
    }
    void TearDown() override {
        DiscoveryTest::TearDown();
        platform::set_system_codeset_override(nullptr);
    }

    std::shared_ptr<Recorder> seen_ = std::make_shared<Recorder>();
};

TEST_F(GateSearch, EmptySearchMakesNoCall) {
    ASSERT_EQ(mc_->search_all_server(300, into<FoundDevice>(seen_)), SearchStart::started);
    ASSERT_TRUE(search_ends(3000));
    EXPECT_TRUE(seen_->seen().empty());
}

TEST_F(GateSearch, HandsOnGateKindsOnlyWithTextInTheSystemCodePage) {
    auto below = device(1, 12289);
    auto lowest = device(2, 12290);
    lowest.text = "\xE9\x97\xA8\xE7\xA6\x81";  // two CJK characters, UTF-8 on the wire
    // The routing block of this one names another host: the gate SDK does
    // not read it.
    auto highest = device(3, 12800, AnswerForm::group);
    highest.routing_host = 0xC0000263;
    auto above = device(4, 12801);
    start_device(device_options({below, lowest, highest, above}));
    platform::set_system_codeset_override("GBK");

    ASSERT_EQ(mc_->search_all_server(600, into<FoundDevice>(seen_)), SearchStart::started);
    ASSERT_TRUE(search_ends(5000));
    auto seen = seen_->seen();
    ASSERT_EQ(seen.size(), 2u);
    std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.kind < b.kind; });
    EXPECT_EQ(seen[0].kind, 12290);
    EXPECT_EQ(seen[0].text, "\xC3\xC5\xBD\xFB");
    EXPECT_EQ(seen[1].kind, 12800);
    EXPECT_EQ(seen[1].text, "Simulated device");
    for (const Seen& s : seen) EXPECT_EQ(s.count, 4) << "the count includes devices not handed on";
}

}  // namespace
