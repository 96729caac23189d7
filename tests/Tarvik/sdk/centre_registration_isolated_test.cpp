// Devices registering with the centre server: the user check with both text
// forms, the identifier rule, what a drop reports, and stopping the server.
#include <arpa/inet.h>

#include <chrono>
#include <thread>

#include "centre_fixture.h"

using namespace tarvik_test;
using devsim::video::CentreAnswer;
using devsim::video::CentreKey;

namespace {

// Starts the library in centre mode before any test in this binary.
const auto* const kCentre = ::testing::AddGlobalTestEnvironment(new CentreEnvironment);

class CentreRegistration : public CentreTest {};

TEST_F(CentreRegistration, TheUserCheckSeesTheDeviceAndAnAcceptedOneIsAcknowledged)
{
    StartCentre();
    auto config = DeviceConfig(7011);
    config.param3 = 0x5150;
    // Nine extra bytes are sent, but CheckUser keeps only the first kExtraShown (8), so extraHead
    // reads 1 to 8.
    config.extra = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    config.server.device.device_type = 23;
    Register(config);
    const auto calls = CheckLog::Instance().WaitFor(SNET_CHECKUSER_REGISTER, 1);
    ASSERT_EQ(calls.size(), 1u);
    const CheckCall& c = calls[0];
    EXPECT_EQ(c.deviceId, 7011);
    EXPECT_EQ(c.deviceType, 23);
    EXPECT_EQ(c.param3, 0x5150);
    // ipv4 is in network byte order; htonl(0x7f000001) is loopback.
    EXPECT_EQ(c.ipv4, htonl(0x7f000001));
    EXPECT_GT(c.port, 0);
    EXPECT_EQ(c.user, "admin");
    EXPECT_EQ(c.password, "admin");
    EXPECT_EQ(c.logonText, "centre device");
    ASSERT_TRUE(c.hasExtra);
    EXPECT_EQ(c.extraHead, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(CheckLog::Instance().Count(SNET_CHECKUSER_OFFLINE), 0u);
}

// The older key's reading is offered first; a refusal of it is asked again
// with the newer key's.
TEST_F(CentreRegistration, TheSecondTextFormIsTriedOnlyAfterARefusalOfTheFirst)
{
    StartCentre();
    struct Case {
        CentreKey key;
        size_t calls;
    };
    int32_t id = 7020;
    // The older key passes on the first check call. With the newer key the first call's user does
    // not read "admin", AcceptAdmin refuses it, and a second call succeeds.
    for (const Case& k : {Case{CentreKey::older, 1}, Case{CentreKey::newer, 2}}) {
        // Reset per case so each device's calls are counted from zero.
        CheckLog::Instance().Reset(AcceptAdmin);
        auto config = DeviceConfig(++id);
        config.key = k.key;
        Register(config);
        const auto calls = CheckLog::Instance().WaitFor(SNET_CHECKUSER_REGISTER, k.calls);
        ASSERT_EQ(calls.size(), k.calls);
        EXPECT_EQ(calls.back().user, "admin");
        EXPECT_EQ(calls.back().password, "admin");
        if (k.calls == 2) {
            EXPECT_NE(calls.front().user, "admin");
        }
    }
}

TEST_F(CentreRegistration, ADeviceRefusedInBothFormsIsDroppedAndThenReportedOffline)
{
    StartCentre();
    // Refusing every call makes both text forms fail, which gives two register calls and then one
    // offline call.
    CheckLog::Instance().Reset([](const CheckCall&) { return SNET_CHECKUSER_REFUSE; });
    auto& device = Connect(DeviceConfig(7031));
    EXPECT_TRUE(device.wait_dropped(5000));
    EXPECT_EQ(CheckLog::Instance().WaitFor(SNET_CHECKUSER_REGISTER, 2).size(), 2u);
    const auto offline = CheckLog::Instance().WaitFor(SNET_CHECKUSER_OFFLINE, 1);
    ASSERT_EQ(offline.size(), 1u);
    EXPECT_EQ(offline[0].deviceId, 7031);
    EXPECT_FALSE(offline[0].hasExtra);
    // It left the device table too.
    SNET_HANDLE h = nullptr;
    // NOT_REGISTERED shows the identifier was removed from the device table.
    EXPECT_EQ(SNET_CS_LogonServer(7031, nullptr, &h), SNET_RET_NOT_REGISTERED);
}

TEST_F(CentreRegistration, ARegistrationShorterThanItsFieldsIsRefusedUnread)
{
    StartCentre();
    auto config = DeviceConfig(7041);
    // One byte short of the registration fields: the device is dropped without any register or
    // offline call.
    config.truncate_to = devsim::video::CENTRE_REGISTRATION_SIZE - 1;
    auto& device = Connect(config);
    EXPECT_TRUE(device.wait_dropped(5000));
    EXPECT_EQ(CheckLog::Instance().Count(SNET_CHECKUSER_REGISTER), 0u);
    EXPECT_EQ(CheckLog::Instance().Count(SNET_CHECKUSER_OFFLINE), 0u);
}

TEST_F(CentreRegistration, ASecondRegistrationOfOneIdentifierDropsBoth)
{
    StartCentre();
    auto& first = Register(DeviceConfig(7051));
    // Connect, not Register, because the duplicate is never let in. Both connections drop, yet
    // only one register and one offline call are logged.
    auto& second = Connect(DeviceConfig(7051));
    EXPECT_TRUE(first.wait_dropped(5000));
    EXPECT_TRUE(second.wait_dropped(5000));
    const auto offline = CheckLog::Instance().WaitFor(SNET_CHECKUSER_OFFLINE, 1);
    ASSERT_EQ(offline.size(), 1u);
    EXPECT_EQ(offline[0].deviceId, 7051);
    EXPECT_EQ(CheckLog::Instance().Count(SNET_CHECKUSER_REGISTER), 1u);
    SNET_HANDLE h = nullptr;
    EXPECT_EQ(SNET_CS_LogonServer(7051, nullptr, &h), SNET_RET_NOT_REGISTERED);
    // It may register again.
    Register(DeviceConfig(7051));
    EXPECT_EQ(SNET_CS_LogonServer(7051, nullptr, &h), SNET_RET_OK);
}

TEST_F(CentreRegistration, ADroppedDeviceEmptiesItsSlotsAndIsReportedOfflineOnce)
{
    StartCentre();
    auto& device = Register(DeviceConfig(7061));
    SNET_HANDLE logon = nullptr;
    ASSERT_EQ(SNET_CS_LogonServer(7061, nullptr, &logon), SNET_RET_OK);
    // The offline call still carries the device's user text.
    device.go_offline();
    const auto offline = CheckLog::Instance().WaitFor(SNET_CHECKUSER_OFFLINE, 1);
    ASSERT_EQ(offline.size(), 1u);
    EXPECT_EQ(offline[0].deviceId, 7061);
    EXPECT_EQ(offline[0].user, "admin");
    // The logon went with its device.
    EXPECT_TRUE(WaitUntil([&] {
        SNET_SERVER_INFO info;
        return SNET_ReadServerInfo(logon, &info) == SNET_RET_INVALID;
    }));
    EXPECT_EQ(SNET_CS_LogonServer(7061, nullptr, &logon), SNET_RET_NOT_REGISTERED);
    EXPECT_EQ(CheckLog::Instance().Count(SNET_CHECKUSER_OFFLINE), 1u);
    // Its own connection dropped too: a close message if that drop was seen
    // before the device's, none if the device's detached it first.
    EXPECT_LE(Inbox::Instance().Count(QZMSG_LOGON_CLOSE), 1u);
}

TEST_F(CentreRegistration, ARequestWaitingOnADeviceThatGoesOfflineEndsAtOnce)
{
    // A 20 s wait means a plain time-out would exceed the 10 s bound checked at the end. The
    // device ignores the logon, so only its going offline can end the call sooner.
    SNET_WorkMode(0, 20000, -1);
    StartCentre();
    auto config = DeviceConfig(7071);
    config.logon = CentreAnswer::ignore;
    auto& device = Register(config);
    std::thread offline([&] {
        // Polls until the device has counted a request of kind 15, then drops the device.
        while (device.requests(15) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        device.go_offline();
    });
    const auto start = std::chrono::steady_clock::now();
    SNET_HANDLE h = nullptr;
    EXPECT_EQ(SNET_CS_LogonServer(7071, nullptr, &h), SNET_RET_TIMEOUT);
    offline.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(CentreRegistration, StoppingClosesEverythingWithoutCallbacksOrCloseMessages)
{
    StartCentre();
    auto& a = Register(DeviceConfig(7081));
    auto& b = Register(DeviceConfig(7082));
    SNET_HANDLE logon = nullptr;
    ASSERT_EQ(SNET_CS_LogonServer(7081, nullptr, &logon), SNET_RET_OK);
    EXPECT_EQ(SNET_CS_Stop(), SNET_RET_OK);
    EXPECT_TRUE(a.wait_dropped(5000));
    EXPECT_TRUE(b.wait_dropped(5000));
    EXPECT_TRUE(a.journal().wait_connections_closed(5000));
    EXPECT_EQ(CheckLog::Instance().Count(SNET_CHECKUSER_OFFLINE), 0u);
    // Stopping produces neither offline calls nor any inbox message.
    EXPECT_EQ(Inbox::Instance().Total(), 0u);
    // Started again, it reports drops as before.
    ++m_port;
    StartCentre();
    auto& c = Register(DeviceConfig(7083));
    c.go_offline();
    EXPECT_EQ(CheckLog::Instance().WaitFor(SNET_CHECKUSER_OFFLINE, 1).size(), 1u);
}

TEST_F(CentreRegistration, OnlyFamilySixListensOnIpv6AndThenOnlyThere)
{
    struct Case {
        int32_t family;
        const char* reachable;
        const char* unreachable;
    };
    int32_t id = 7090;
    // Family 5 accepts only IPv4 and family 6 only IPv6. Each case stops the previous server and
    // moves to a new port.
    for (const Case& k : {Case{5, "127.0.0.1", "::1"}, Case{6, "::1", "127.0.0.1"}}) {
        SCOPED_TRACE(k.family);
        SNET_CS_Stop();
        m_port++;
        EXPECT_EQ(SNET_CS_SetIPv6(k.family), SNET_RET_OK);
        StartCentre();
        auto ok = DeviceConfig(++id);
        ok.centre_address = k.reachable;
        Register(ok);
        SNET_HANDLE h = nullptr;
        EXPECT_EQ(SNET_CS_LogonServer(id, nullptr, &h), SNET_RET_OK);
        SNET_SERVER_INFO info{};
        ASSERT_EQ(SNET_ReadServerInfo(h, &info), SNET_RET_OK);
        // Complete in either family: the record is filled from the block.
        EXPECT_EQ(info.serverId, id);
        EXPECT_STREQ(info.serverName, "Tarvik simulated server");
        auto refused = DeviceConfig(++id);
        refused.centre_address = k.unreachable;
        devsim::video::CentreDevice device(refused);
        EXPECT_FALSE(device.connect());
    }
}

TEST_F(CentreRegistration, WithoutCentreModeEveryCentreExportFails)
{
    // The last argument 0 starts the library without centre mode, so every centre export gives
    // FAILED. The library is restarted in centre mode afterwards.
    ASSERT_EQ(SNET_Startup(nullptr, 0x400, 0, 0, 0, nullptr), SNET_RET_OK);
    SNET_HANDLE h = nullptr;
    EXPECT_EQ(SNET_CS_SetIPv6(6), SNET_RET_FAILED);
    EXPECT_EQ(SNET_CS_Start(CheckUser, m_port, nullptr), SNET_RET_FAILED);
    EXPECT_EQ(SNET_CS_Stop(), SNET_RET_FAILED);
    EXPECT_EQ(SNET_CS_LogonServer(1, nullptr, &h), SNET_RET_FAILED);
    EXPECT_EQ(SNET_CS_TalkRequest(1, nullptr, nullptr, &h), SNET_RET_FAILED);
    EXPECT_EQ(SNET_CS_BroadcastAddClient(1, &h), SNET_RET_FAILED);
    ASSERT_EQ(SNET_Startup(nullptr, 0x400, 0, 0, 1, nullptr), SNET_RET_OK);
}

}  // namespace
