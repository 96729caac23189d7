// Configuration and channel requests of the video-server SDK's discovery
// object, answered by a simulated device across a veth pair.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "discovery_fixture.h"
#include "platform/address.h"

namespace {

using namespace pair_test;
using devsim::discovery::CredentialRule;
using devsim::discovery::decode_config;

// wait_ms is 1500, and NoAnswerAndStopBothEndTheWait checks that a call with no answer lasts at
// least about that long.
class RemoteConfig : public DiscoveryTest {
protected:
    void SetUp() override {
        PairTest::SetUp();
        if (IsSkipped()) return;
        multicast::MultiCommandConfig config;
        config.local_address = pair_.lib_v4;
        config.own_addresses = {pair_.lib_v4};
        config.wait_ms = 1500;
        start_discovery(config);
    }

    DeviceOptions options(CredentialRule rule = CredentialRule::accept) {
        // One device whose key ends in 1, matching key_, so config requests built by arguments()
        // address it.
        DeviceOptions o = device_options({device(1)});
        o.credentials = rule;
        return o;
    }

    multicast::ConfigArguments arguments(const char* new_address = "192.0.2.50") {
        multicast::ConfigArguments a;
        // key_ is a member, so the pointer stays valid for the whole config_server call.
        a.key = key_.data();
        a.user = "admin";
        a.password = "123456";
        a.new_address = new_address;
        a.text = "Front door";
        a.address2 = "255.255.255.0";
        a.address3 = "192.0.2.254";
        a.address4 = "192.0.2.53";
        a.address5 = "192.0.2.54";
        return a;
    }

    // The distinct configuration requests the device saw (each arrives on
    // two ports), in order.
    std::vector<devsim::discovery::ConfigSeen> attempts(const DiscoveryDevice& dev) {
        // decode_config with the fixture's credentials turns a received datagram into a config
        // record, or nothing. The set drops the second copy of the same record that arrives on the
        // other port, and keeps the first copy in arrival order.
        std::vector<devsim::discovery::ConfigSeen> out;
        std::set<std::vector<uint8_t>> distinct;
        for (const Received& r : dev.received()) {
            auto c = decode_config(r, "admin", "123456");
            if (c && distinct.insert(c->record).second) out.push_back(*c);
        }
        return out;
    }

    std::array<uint8_t, 6> key_{0x02, 0, 0, 0, 0, 1};
};

TEST_F(RemoteConfig, OverlongUserNameIsRefusedWithoutSending) {
    auto& dev = start_device(options());
    auto a = arguments();
    // 17 characters, one more than the test expects the user field to take.
    a.user = "seventeen-letters";
    EXPECT_EQ(mc_->config_server(a), multicast::kResultBadArgument);
    // A later datagram from the same socket: had the request gone out, the
    // device would have seen it first.
    mc_->keep_channel(0, 99);
    ASSERT_TRUE(dev.wait_until(
        [](const std::vector<Received>& log) {
            return std::any_of(log.begin(), log.end(), [](const Received& r) { return r.head.command == 1; });
        },
        3000));
    EXPECT_EQ(dev.count(6), 0u);
}

TEST_F(RemoteConfig, ScrambledFirstThenPlainOnce) {
    struct Case {
        CredentialRule rule;
        int result;
        std::vector<bool> scrambled;  // per attempt
    } cases[] = {
        {CredentialRule::accept, 0, {true}},
        {CredentialRule::refuse_scrambled, 0, {true, false}},
        {CredentialRule::refuse_always, multicast::kResultRejectedTwice, {true, false}},
    };
    for (const Case& c : cases) {
        // start_device replaces the device for each case, so the log holds only this case's
        // requests.
        auto& dev = start_device(options(c.rule));
        EXPECT_EQ(mc_->config_server(arguments()), c.result) << static_cast<int>(c.rule);
        const auto seen = attempts(dev);
        ASSERT_EQ(seen.size(), c.scrambled.size()) << static_cast<int>(c.rule);
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].scrambled, c.scrambled[i]) << static_cast<int>(c.rule) << " attempt " << i;
            EXPECT_EQ(seen[i].plain, !c.scrambled[i]);
            EXPECT_EQ(seen[i].text, "Front door");
        }
    }
}

TEST_F(RemoteConfig, ColonRulePicksTheIpv6Form) {
    auto& dev = start_device(options());
    // An address containing a colon selects the IPv6 record form, which carries the new address at
    // offset 144.
    auto v6 = arguments("2001:db8::50");
    v6.address2 = "64";
    v6.address3 = "2001:db8::fe";
    v6.address4 = v6.address5 = nullptr;
    EXPECT_EQ(mc_->config_server(v6), 0);
    EXPECT_EQ(mc_->config_server(arguments()), 0);

    const auto seen = attempts(dev);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].ipv6);
    in6_addr expect;
    platform::parse_ipv6("2001:db8::50", &expect);
    EXPECT_EQ(std::memcmp(&seen[0].record[144], &expect, 16), 0);
    EXPECT_FALSE(seen[1].ipv6);
    // In the IPv4 form, offset 104 holds the default new_address from arguments().
    EXPECT_EQ(multicast::load_u32(&seen[1].record[104]), 0xC0000232u);

    // The answer to the first copy ends the request; the other may still be on its way.
    EXPECT_TRUE(dev.wait_until(
        [](const std::vector<Received>& log) {
            std::set<uint16_t> ports;
            for (const Received& r : log)
                if (r.head.command == 6 && !r.ipv6) ports.insert(r.port);
            // Each IPv4 request must reach both ports; the second copy may arrive after
            // config_server has returned, hence the wait.
            return ports == std::set<uint16_t>{59123, 59125};
        },
        3000))
        << "IPv4 goes to the broadcast and the group";
}

TEST_F(RemoteConfig, NoAnswerAndStopBothEndTheWait) {
    // The device has no entry for key_, so it never answers and the call runs to its full wait.
    start_device(device_options({}));  // knows no key: never answers
    uint32_t t0 = platform::tick_ms();
    EXPECT_EQ(mc_->config_server(arguments()), multicast::kResultNoAnswer);
    // 1490 rather than 1500 leaves room for tick rounding.
    EXPECT_GE(platform::ticks_since(t0), 1490u);

    // With a 60 s wait, only stop can make the second call return within the 1 s checked below.
    mc_->set_wait_ms(60000);
    auto pending = std::async(std::launch::async, [&] { return mc_->config_server(arguments()); });
    // Four command 6 datagrams show the request is out and the call is waiting before stop is
    // called.
    ASSERT_TRUE(device_->wait_until(
        [](const std::vector<Received>& log) {
            return std::count_if(log.begin(), log.end(), [](const Received& r) { return r.head.command == 6; }) >= 4;
        },
        3000));
    t0 = platform::tick_ms();
    mc_->stop();
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(pending.get(), multicast::kResultNoAnswer);
    EXPECT_LT(platform::ticks_since(t0), 1000u);
}

TEST_F(RemoteConfig, ChannelOpenInBothFamilies) {
    // refuse_scrambled makes each open_channel succeed only on its plain retry. count(9) == 4 pins
    // the total number of channel datagrams across both families.
    auto o = options(CredentialRule::refuse_scrambled);
    o.channel_param1 = 11;
    o.channel_param2 = 22;
    o.channel_param3 = 33;
    // Filling the reply with 0, 1, 2, ... makes any shift or truncation of the copied area
    // visible.
    for (size_t i = 0; i < o.channel_reply.size(); ++i) o.channel_reply[i] = static_cast<uint8_t>(i);
    start_device(o);

    multicast::ChannelArguments a;
    a.argument4 = 1;
    a.text1 = "channel";
    a.text2 = "admin";
    a.text3 = "123456";
    multicast::ChannelAnswer answer;
    EXPECT_EQ(mc_->open_channel(pair_.dev_v4, a, &answer), 0) << "after one plain retry";
    EXPECT_EQ(answer.param1, 11);
    EXPECT_EQ(answer.param2, 22);
    EXPECT_EQ(answer.param3, 33);
    EXPECT_EQ(answer.area, o.channel_reply);

    answer = {};
    EXPECT_EQ(mc_->open_channel6(pair_.dev_v6, a, &answer), 0);
    EXPECT_EQ(answer.area, o.channel_reply);
    EXPECT_EQ(device_->count(9), 4u);
}

TEST_F(RemoteConfig, ChannelStopAndKeepAliveRequests) {
    auto& dev = start_device(options());
    // Stop and keep requests are sent once each; four datagrams reach the device in total.
    EXPECT_EQ(mc_->stop_channel(0x020200C0, 5), 1);
    mc_->keep_channel(0x020200C0, 5);
    EXPECT_EQ(mc_->stop_channel6(6, "2001:db8::2"), 1);
    // An address that does not parse returns 0 and sends nothing, so the log still holds exactly
    // four entries.
    EXPECT_EQ(mc_->stop_channel6(6, "not an address"), 0);
    mc_->keep_channel6(6, "2001:db8::2");
    ASSERT_TRUE(dev.wait_until([](const std::vector<Received>& log) { return log.size() >= 4; }, 3000));
    const auto log = dev.received();
    ASSERT_EQ(log.size(), 4u);
    in6_addr server;
    platform::parse_ipv6("2001:db8::2", &server);
    for (const Received& r : log) {
        EXPECT_TRUE(r.head.command == 10 || r.head.command == 1);
        if (r.ipv6) {
            // IPv6 requests are 212 bytes. The server address sits 128 bytes past offset 64, where
            // the value 88 is stored.
            EXPECT_EQ(r.bytes.size(), 212u);
            EXPECT_EQ(r.head.param3, 6);
            EXPECT_EQ(multicast::load_u32(&r.bytes[64]), 88u);
            EXPECT_EQ(std::memcmp(&r.bytes[64 + 128], &server, 16), 0);
        } else {
            EXPECT_EQ(r.bytes.size(), 48u);
            // IPv4 requests are 48 bytes, with the server address in param1 and the channel in
            // param3.
            EXPECT_EQ(r.head.param1, 0x020200C0);
            EXPECT_EQ(r.head.param3, 5);
        }
    }
}

}  // namespace
