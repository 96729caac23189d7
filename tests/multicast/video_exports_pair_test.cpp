// Discovery and remote configuration through the video-server SDK's
// exports: SNET_Startup makes and starts the discovery object on the host's
// address, SNET_SearchAllServer and SNET_ConfigServer use it, SNET_Cleanup
// ends it.
#include <gtest/gtest.h>

#include "Tarvik.h"
#include "pair_fixture.h"
#include "platform/address.h"

namespace {

using namespace pair_test;
using devsim::discovery::CredentialRule;

// Global because the export callback takes no user pointer to reach a recorder; SetUp gives each
// test a new one.
std::shared_ptr<Recorder> g_seen;

// Repacks the export's flat arguments into a FoundDevice so the shared Recorder can store them;
// v17 is reinterpreted as unsigned.
void SNET_CALL on_found(int32_t kind, const char* text, const char* sender, const uint8_t* key, uint16_t v114,
                        uint16_t v116, const char* a120, const char* a124, const char* a128, const char* a132,
                        uint16_t v136, uint32_t v140, int32_t count, int32_t v17)
{
    multicast::FoundDevice d;
    d.kind = kind;
    d.text = text;
    d.sender = sender;
    d.key = key;
    d.value114 = v114;
    d.value116 = v116;
    d.address120 = a120;
    d.address124 = a124;
    d.address128 = a128;
    d.address132 = a132;
    d.value136 = v136;
    d.value140 = v140;
    d.count = count;
    d.value17 = static_cast<uint32_t>(v17);
    (*g_seen)(d);
}

class VideoExports : public PairTest {
protected:
    void SetUp() override
    {
        PairTest::SetUp();
        if (IsSkipped())
            return;
        g_seen = std::make_shared<Recorder>();
    }
    // Cleanup runs after every test, so no discovery object outlives a test.
    void TearDown() override { SNET_Cleanup(); }

    // Starts the library on the veth's IPv4 address, passed as dotted text; the other arguments
    // stay null or zero.
    int startup() { return SNET_Startup(nullptr, 0, 0, 0, 0, platform::format_ipv4(pair_.lib_v4).c_str()); }
};

TEST_F(VideoExports, SearchFindsTheDeviceAndNeedsAStartedLibrary)
{
    // Searching fails before SNET_Startup and again after SNET_Cleanup, since both times there is
    // no discovery object.
    EXPECT_EQ(SNET_SearchAllServer(300, &on_found), SNET_RET_FAILED) << "no discovery object yet";
    auto found = device(9, 40);
    found.text = "Video 9";
    start_device(device_options({found}));
    ASSERT_EQ(startup(), SNET_RET_OK);
    ASSERT_EQ(SNET_SearchAllServer(600, &on_found), SNET_RET_OK);
    EXPECT_EQ(SNET_SearchAllServer(600, &on_found), SNET_RET_FAILED) << "one search at a time";
    ASSERT_TRUE(g_seen->wait_for(1, 10000));
    const Seen s = g_seen->seen().front();
    EXPECT_EQ(s.kind, 40);
    EXPECT_EQ(s.text, "Video 9");
    EXPECT_EQ(s.sender, platform::format_ipv4(pair_.dev_v4));
    // The last key byte carries the simulated device's number, 9 here.
    EXPECT_EQ(s.key[5], 9);
    EXPECT_EQ(s.count, 1);
    SNET_Cleanup();
    EXPECT_EQ(SNET_SearchAllServer(300, &on_found), SNET_RET_FAILED);
}

TEST_F(VideoExports, ASearchThatFindsNothingCallsOnceWithCountZero)
{
    ASSERT_EQ(startup(), SNET_RET_OK);
    ASSERT_EQ(SNET_SearchAllServer(300, &on_found), SNET_RET_OK);
    ASSERT_TRUE(g_seen->wait_for(1, 10000));
    EXPECT_EQ(g_seen->seen().front().count, 0);
    EXPECT_EQ(g_seen->seen().front().kind, 0);
}

TEST_F(VideoExports, ConfigServerGivesTheDevicesResult)
{
    DeviceOptions options = device_options({device(3)});
    options.credentials = CredentialRule::accept;
    start_device(options);
    ASSERT_EQ(startup(), SNET_RET_OK);
    SNET_WorkMode(0, 1500, -1);
    // The key ends in 3 and so matches device(3), which accepts the credentials. A 17-character
    // user is refused as invalid before anything is sent, and a key no device owns fails after the
    // wait.
    const uint8_t key[6] = {0x02, 0, 0, 0, 0, 3};
    EXPECT_EQ(SNET_ConfigServer(key, "admin", "123456", "192.0.2.50", "Front door", "255.255.255.0", "192.0.2.254",
                                "192.0.2.53", "192.0.2.54", 1, 2, 3),
              SNET_RET_OK);
    EXPECT_EQ(SNET_ConfigServer(key, std::string(17, 'u').c_str(), "123456", "192.0.2.50", "Front door",
                                "255.255.255.0", "192.0.2.254", "192.0.2.53", "192.0.2.54", 1, 2, 3),
              SNET_RET_INVALID);
    const uint8_t nobody[6] = {0x02, 0, 0, 0, 0, 0x77};
    EXPECT_EQ(SNET_ConfigServer(nobody, "admin", "123456", "192.0.2.50", "Front door", "255.255.255.0",
                                "192.0.2.254", "192.0.2.53", "192.0.2.54", 1, 2, 3),
              SNET_RET_FAILED)
        << "no answer in the wait";
}

}  // namespace
