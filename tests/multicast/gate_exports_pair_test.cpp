// Discovery through the gate SDK's exports: OMBRIX_Init makes and starts the
// discovery object, OMBRIX_SearchAllServer searches with it, OMBRIX_UnInit
// ends it. The same library's listener runs beside it on a port of its own.
#include <gtest/gtest.h>

#include <atomic>

#include "OmbrixApi.h"
#include "pair_fixture.h"
#include "platform/address.h"

namespace {

using namespace pair_test;

constexpr uint16_t kListenPort = 7611;

// The C callback has no context argument; it records into this.
std::shared_ptr<Recorder> g_seen;
// Set by a test whose application uninitialises from inside the callback.
std::atomic<bool> g_uninit_in_callback{false};

void OMBRIX_CALL on_found(int kind, const char* text, const char* sender, const uint8_t* key, uint16_t v114,
                          uint16_t v116, const char* a120, const char* a124, const char* a128, const char* a132,
                          uint16_t v136, uint32_t v140, int32_t count, uint32_t v17) {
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
    d.value17 = v17;
    if (g_uninit_in_callback) OMBRIX_UnInit();
    (*g_seen)(d);
}

class GateExports : public PairTest {
protected:
    void SetUp() override {
        PairTest::SetUp();
        if (IsSkipped()) return;
        g_seen = std::make_shared<Recorder>();
        g_uninit_in_callback = false;
    }
    // Also joins a search thread whose callback uninitialised.
    void TearDown() override { OMBRIX_UnInit(); }

    int init() { return OMBRIX_Init(kListenPort, nullptr, nullptr, platform::format_ipv4(pair_.lib_v4).c_str()); }
};

TEST_F(GateExports, SearchNeedsAnInitialisedLibrary) {
    EXPECT_EQ(OMBRIX_SearchAllServer(300, &on_found), OMBRIX_RET_ERROR);
    ASSERT_EQ(init(), 1) << "discovery starts when the IPv6 group can be joined";
    EXPECT_EQ(OMBRIX_SearchAllServer(300, &on_found), OMBRIX_RET_SUCCESS);
    OMBRIX_UnInit();
    EXPECT_EQ(OMBRIX_SearchAllServer(300, &on_found), OMBRIX_RET_ERROR);
}

TEST_F(GateExports, FindsGatesOnceAndAnswersOneForSearchesThatStartNothing) {
    auto gate = device(7, 12290);
    gate.text = "Gate 7";
    start_device(device_options({device(1, 12289), gate}));
    ASSERT_EQ(init(), 1);

    ASSERT_EQ(OMBRIX_SearchAllServer(600, &on_found), OMBRIX_RET_SUCCESS);
    // Already running, then a zero time-out and a missing callback: all
    // start nothing and all answer 1.
    EXPECT_EQ(OMBRIX_SearchAllServer(600, &on_found), OMBRIX_RET_SUCCESS);
    ASSERT_TRUE(g_seen->wait_for(1, 10000));
    EXPECT_EQ(OMBRIX_SearchAllServer(0, &on_found), OMBRIX_RET_SUCCESS);
    EXPECT_EQ(OMBRIX_SearchAllServer(600, nullptr), OMBRIX_RET_SUCCESS);
    // Ends a search that may still be delivering, so the list below is final.
    OMBRIX_UnInit();

    auto seen = g_seen->seen();
    ASSERT_EQ(seen.size(), 1u) << "kind 12289 is not a gate; one search ran";
    EXPECT_EQ(seen[0].kind, 12290);
    EXPECT_EQ(seen[0].text, "Gate 7");
    EXPECT_EQ(seen[0].sender, platform::format_ipv4(pair_.dev_v4));
    EXPECT_EQ(seen[0].key[5], 7);
    EXPECT_EQ(seen[0].count, 2);
}

TEST_F(GateExports, UnInitEndsARunningSearchWithoutDelivering) {
    start_device(device_options({device(3, 12290)}));
    ASSERT_EQ(init(), 1);
    ASSERT_EQ(OMBRIX_SearchAllServer(800, &on_found), OMBRIX_RET_SUCCESS);
    OMBRIX_UnInit();
    EXPECT_FALSE(g_seen->wait_for(1, 1600)) << "a device was delivered after OMBRIX_UnInit";
}

TEST_F(GateExports, UnInitFromInsideTheSearchCallbackReturns) {
    start_device(device_options({device(5, 12290), device(6, 12290)}));
    ASSERT_EQ(init(), 1);
    g_uninit_in_callback = true;
    ASSERT_EQ(OMBRIX_SearchAllServer(400, &on_found), OMBRIX_RET_SUCCESS);
    ASSERT_TRUE(g_seen->wait_for(1, 10000));
    EXPECT_EQ(OMBRIX_SearchAllServer(400, &on_found), OMBRIX_RET_ERROR);
    // The delivery stops with the uninit: the second device is not handed on.
    EXPECT_FALSE(g_seen->wait_for(2, 500));
}

TEST_F(GateExports, ASecondInitReplacesDiscovery) {
    start_device(device_options({device(4, 12800)}));
    ASSERT_EQ(init(), 1);
    ASSERT_EQ(init(), 1);
    ASSERT_EQ(OMBRIX_SearchAllServer(400, &on_found), OMBRIX_RET_SUCCESS);
    ASSERT_TRUE(g_seen->wait_for(1, 10000));
    OMBRIX_UnInit();
    EXPECT_EQ(g_seen->seen().size(), 1u) << "only one discovery object answers";
}

}  // namespace
