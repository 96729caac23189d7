// Searches of the video-server SDK's discovery object against simulated
// devices on the other side of a veth pair.
#include <gtest/gtest.h>

#include "multicast/local_addresses.h"
#include "discovery_fixture.h"
#include "platform/address.h"

namespace {

using namespace pair_test;
using multicast::FoundDevice;
using multicast::FoundDevice6;
using multicast::SearchStart;

// SetUp returns early in a skipped run, so no discovery object starts outside a namespace pair.
// The host address table must hold the veth address alone. choose_local_address with 0 then picks
// that entry, and both go into the configuration before discovery starts.
class VideoSearch : public DiscoveryTest {
protected:
    void SetUp() override {
        PairTest::SetUp();
        if (IsSkipped()) return;
        multicast::MultiCommandConfig config;
        auto table = multicast::host_address_table();
        ASSERT_TRUE(table.has_value());
        ASSERT_EQ(*table, std::vector<uint32_t>{pair_.lib_v4}) << "the table holds the veth address only";
        config.own_addresses = *table;
        config.local_address = multicast::choose_local_address(*table, 0);
        start_discovery(config);
    }

    std::shared_ptr<Recorder> seen_ = std::make_shared<Recorder>();
};

TEST_F(VideoSearch, DeviceThatAnswersTwiceIsDeliveredOnce) {
    // Device 1 answers in both forms and device 2 directly, yet each is delivered once, and count
    // equals the two devices found in both deliveries.
    start_device(device_options({device(1, 12290, AnswerForm::both), device(2, 12290, AnswerForm::direct)}));
    ASSERT_EQ(mc_->search_all_server(600, into<FoundDevice>(seen_)), SearchStart::started);
    ASSERT_TRUE(seen_->wait_for(2, 5000));
    ASSERT_TRUE(search_ends(2000));
    const auto seen = seen_->seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].key, seen[1].key);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.count, 2);
        EXPECT_EQ(s.sender, "192.0.2.2");
        EXPECT_EQ(s.text, "Simulated device");
        EXPECT_EQ(s.value17, 0u);
    }
    // At least four requests, matching the two group and two broadcast requests timed in the next
    // test.
    EXPECT_GE(device_->count(5), 4u) << "the device did answer every request it saw";
}

TEST_F(VideoSearch, SendsAtOnceAndHalfwayAndDeliversAfterTheTimeOut) {
    auto& dev = start_device(device_options({device(1)}));
    const uint32_t t0 = platform::tick_ms();
    ASSERT_EQ(mc_->search_all_server(2000, into<FoundDevice>(seen_)), SearchStart::started);
    ASSERT_TRUE(seen_->wait_for(1, 6000));
    const uint32_t delivered = seen_->seen()[0].tick - t0;
    // Results are held until the 2000 ms wait ends, so the callback comes no earlier than about
    // 2000 ms after the call.
    EXPECT_GE(delivered, 1990u);
    EXPECT_LT(delivered, 3500u);

    std::vector<uint32_t> group, broadcast;
    for (const Received& r : dev.received()) {
        // IPv4 requests go out at once and again halfway, about 1000 ms in. The group request to
        // port 59125 is 48 bytes, and the broadcast is the 28-byte header alone.
        if (r.ipv6 || r.head.command != 5) continue;
        if (r.port == 59125) {
            group.push_back(r.tick - t0);
            EXPECT_EQ(r.bytes.size(), 48u);
        } else {
            broadcast.push_back(r.tick - t0);
            EXPECT_EQ(r.bytes.size(), 28u) << "the broadcast is the header alone";
        }
    }
    ASSERT_EQ(group.size(), 2u);
    ASSERT_EQ(broadcast.size(), 2u);
    EXPECT_LT(group[0], 300u);
    EXPECT_LT(broadcast[0], 300u);
    EXPECT_GE(group[1], 990u);
    EXPECT_LT(group[1], 1700u);
}

// With no answer the callback still fires once, with count 0, kind 0, no text and an all-zero key,
// so the caller learns that the search ended.
TEST_F(VideoSearch, EmptySearchCallsOnceWithCountZero) {
    ASSERT_EQ(mc_->search_all_server(300, into<FoundDevice>(seen_)), SearchStart::started);
    ASSERT_TRUE(seen_->wait_for(1, 3000));
    ASSERT_TRUE(search_ends(2000));
    const auto seen = seen_->seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].count, 0);
    EXPECT_EQ(seen[0].kind, 0);
    EXPECT_FALSE(seen[0].has_text);
    EXPECT_EQ(seen[0].key, (std::array<uint8_t, 6>{}));
}

TEST_F(VideoSearch, RefusesASecondSearchAndMissingArguments) {
    ASSERT_EQ(mc_->search_all_server(3000, into<FoundDevice>(seen_)), SearchStart::started);
    EXPECT_EQ(mc_->search_all_server(3000, into<FoundDevice>(seen_)), SearchStart::already_running);
    EXPECT_EQ(mc_->search_all_server6(3000, into<FoundDevice6>(seen_)), SearchStart::already_running)
        << "the two families share one search at a time";
    // These refusals come while a search runs, so arguments are checked first: a zero timeout or a
    // null callback gives bad_argument, not already_running.
    EXPECT_EQ(mc_->search_all_server(0, into<FoundDevice>(seen_)), SearchStart::bad_argument);
    EXPECT_EQ(mc_->search_all_server6(1000, nullptr), SearchStart::bad_argument);
}

TEST_F(VideoSearch, StopEndsASearchWithinItsCurrentWait) {
    auto& dev = start_device(device_options({device(1)}));
    ASSERT_EQ(mc_->search_all_server(20000, into<FoundDevice>(seen_)), SearchStart::started);
    // Waiting for the device's first request makes sure the search is underway. Stop must then
    // return within a second of a 20000 ms search, and nothing is delivered.
    ASSERT_TRUE(dev.wait_until([](const std::vector<Received>& log) { return !log.empty(); }, 3000));
    const uint32_t t0 = platform::tick_ms();
    mc_->stop();
    EXPECT_LT(platform::ticks_since(t0), 1000u);
    EXPECT_FALSE(mc_->search_running());
    EXPECT_TRUE(seen_->seen().empty()) << "a stopped search delivers nothing";
}

TEST_F(VideoSearch, Ipv6SearchIsSentOnceAndDelivered) {
    auto d = device(6, 12290, AnswerForm::both);
    d.value160 = 77;
    auto& dev = start_device(device_options({d}));
    ASSERT_EQ(mc_->search_all_server6(600, into<FoundDevice6>(seen_)), SearchStart::started);
    ASSERT_TRUE(seen_->wait_for(1, 5000));
    ASSERT_TRUE(search_ends(2000));
    const auto seen = seen_->seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].count, 1);
    EXPECT_EQ(seen[0].key[5], 6);
    EXPECT_EQ(std::memcmp(seen[0].address144.data(), &pair_.dev_v6, 16), 0);
    EXPECT_EQ(seen[0].text160, "77");

    // The IPv6 search sends a single 64-byte request (28-byte header plus 36 bytes), unlike the
    // two IPv4 rounds.
    size_t requests = 0;
    for (const Received& r : dev.received())
        if (r.ipv6 && r.head.command == 5) {
            ++requests;
            EXPECT_EQ(r.bytes.size(), 64u);
        }
    EXPECT_EQ(requests, 1u);
}

TEST_F(VideoSearch, GroupAnswersHonourRoutingBlockAndAlternateAddresses) {
    auto repeating = device(1, 12290, AnswerForm::group);
    repeating.addresses = {0x0A000001, 0x0A000002, 0x0A000003, 0x0A000004};
    repeating.alternate = std::array<uint32_t, 3>{0x0B000001, 0x0B000002, 0x0B000004};
    auto elsewhere = device(2, 12290, AnswerForm::group);
    // A group answer whose routing host is another machine is dropped, so only device 1 is
    // delivered.
    elsewhere.routing_host = 0xC0000263;  // meant for another host
    start_device(device_options({repeating, elsewhere}));
    ASSERT_EQ(mc_->search_all_server(600, into<FoundDevice>(seen_)), SearchStart::started);
    ASSERT_TRUE(seen_->wait_for(1, 5000));
    ASSERT_TRUE(search_ends(2000));
    const auto seen = seen_->seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].key[5], 1);
    EXPECT_EQ(seen[0].count, 1);
    EXPECT_EQ(seen[0].addresses[0], "11.0.0.1");
    EXPECT_EQ(seen[0].addresses[1], "11.0.0.2");
    EXPECT_EQ(seen[0].addresses[2], "10.0.0.3");
    EXPECT_EQ(seen[0].addresses[3], "11.0.0.4");
}

}  // namespace
