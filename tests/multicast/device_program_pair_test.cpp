// The ombrix-discovery-device program, started by run-pair in the other
// namespace of the pair, as an integrator would run it on a network.
#include <gtest/gtest.h>

#include "discovery_fixture.h"

namespace {

using namespace pair_test;
using multicast::FoundDevice;

// The routing check is on here: the library's own IPv4 address is its only own address. Each
// config attempt waits 2000 ms.
class DeviceProgram : public DiscoveryTest {
protected:
    void SetUp() override {
        PairTest::SetUp();
        if (IsSkipped()) return;
        multicast::MultiCommandConfig config;
        config.local_address = pair_.lib_v4;
        config.own_addresses = {pair_.lib_v4};
        config.wait_ms = 2000;
        start_discovery(config);
    }
};

TEST_F(DeviceProgram, IsFoundAndTakesItsConfiguration) {
    auto seen = std::make_shared<Recorder>();
    // The device program must answer within 5 s; the first recorded callback is then checked field
    // by field.
    ASSERT_EQ(mc_->search_all_server(800, into<FoundDevice>(seen)), multicast::SearchStart::started);
    ASSERT_TRUE(seen->wait_for(1, 5000));
    const Seen found = seen->seen()[0];
    EXPECT_EQ(found.kind, 12290);
    EXPECT_EQ(found.text, "Gate 7");
    EXPECT_EQ(found.sender, "192.0.2.2");
    EXPECT_EQ(found.key, (std::array<uint8_t, 6>{0x02, 0, 0, 0, 0, 0x07}));
    EXPECT_EQ(found.addresses[0], "192.0.2.2");

    multicast::ConfigArguments a;
    // a.key points into found, which stays alive across both config_server calls.
    a.key = found.key.data();
    a.user = "installer";
    a.password = "s3cret";
    a.new_address = "192.0.2.2";
    a.text = "Gate 7";
    a.address2 = "255.255.255.0";
    a.address3 = a.address4 = a.address5 = "192.0.2.254";
    EXPECT_EQ(mc_->config_server(a), 0) << "taken on the plain retry";
    a.password = "wrong";
    // Result 3 is not mapped to a library code; it is the value the device sent.
    EXPECT_EQ(mc_->config_server(a), 3) << "the device's own refusal comes through as it is";
}

}  // namespace
