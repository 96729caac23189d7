// What the centre-mode tests share: the library started in centre mode,
// the user check recorded (and answered as the test says), a centre server
// per test on a port of its own, and simulated devices that connect in.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Tarvik.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/transport/AppTcpServer.h"
#include "devsim/video/centre_device.h"
#include "sdk_fixture.h"

namespace tarvik_test {

struct CheckCall {
    int32_t event;
    int32_t deviceType;
    int32_t deviceId;
    int32_t param3;
    uint32_t ipv4;
    int32_t port;
    std::string logonText;
    std::string user;
    std::string password;
    bool hasExtra;
    std::vector<uint8_t> extraHead;  // the first bytes after the fixed part
};

// The check-user callback's calls, and its verdict.
class CheckLog {
public:
    static CheckLog& Instance()
    {
        static CheckLog log;
        return log;
    }
    using Verdict = std::function<int(const CheckCall&)>;

    void Reset(Verdict verdict)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.clear();
        m_verdict = std::move(verdict);
    }
    int Add(CheckCall call)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const int verdict = m_verdict && call.event == SNET_CHECKUSER_REGISTER ? m_verdict(call) : 0;
        m_calls.push_back(std::move(call));
        m_changed.notify_all();
        return verdict;
    }
    // Waits until `count` calls of `event` came; all of them then.
    std::vector<CheckCall> WaitFor(int32_t event, size_t count, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return Of(event).size() >= count; });
        return Of(event);
    }
    size_t Count(int32_t event)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return Of(event).size();
    }

private:
    std::vector<CheckCall> Of(int32_t event) const
    {
        std::vector<CheckCall> out;
        for (const CheckCall& c : m_calls)
            if (c.event == event)
                out.push_back(c);
        return out;
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<CheckCall> m_calls;
    Verdict m_verdict;
};

inline constexpr size_t kExtraShown = 8;

// For states the library signals to nobody (a handle that stopped being
// valid): looked at every few milliseconds, for at most timeoutMs.
template <class F>
bool WaitUntil(F&& done, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline int SNET_CALL CheckUser(int32_t event, int32_t deviceType, int32_t deviceId, int32_t param3, uint32_t ipv4,
                               int32_t port, const char* logonText, const char* user, const char* password,
                               const void* extra)
{
    CheckCall call{event, deviceType, deviceId, param3, ipv4, port, logonText ? logonText : "",
                   user ? user : "", password ? password : "", extra != nullptr, {}};
    if (extra) {
        const auto* b = static_cast<const uint8_t*>(extra);
        call.extraHead.assign(b, b + kExtraShown);
    }
    return CheckLog::Instance().Add(std::move(call));
}

// Lets in every device whose texts read as plain "admin".
inline int AcceptAdmin(const CheckCall& call) { return call.user == "admin" ? 0 : SNET_CHECKUSER_REFUSE; }

class CentreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(SNET_Startup(nullptr, 0x400, 0, 0, 1, nullptr), SNET_RET_OK);
        SNET_MessageCallback(ToInbox, nullptr);
    }
    void TearDown() override { SNET_Cleanup(); }
};

// A centre server per test on its own port (a stopped server leaves its
// connections in TIME_WAIT on the old one), and devices that connect in.
class CentreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Inbox::Instance().Clear();
        CheckLog::Instance().Reset(AcceptAdmin);
        SNET_MessageCallback(ToInbox, nullptr);
        SNET_WorkMode(0, 3000, -1);
        SNET_CS_SetIPv6(SNET_FAMILY_IPV4);
        static uint16_t next = 7100;
        m_port = next++;
    }
    void TearDown() override
    {
        SNET_CS_Stop();
        m_devices.clear();
        SNET_CS_SetIPv6(SNET_FAMILY_IPV4);
    }

    void StartCentre() { ASSERT_EQ(SNET_CS_Start(CheckUser, m_port, reinterpret_cast<void*>(0x77)), SNET_RET_OK); }

    devsim::video::CentreDeviceConfig DeviceConfig(int32_t id = 7001)
    {
        devsim::video::CentreDeviceConfig config;
        config.centre_port = m_port;
        config.device_id = id;
        return config;
    }
    devsim::video::CentreDevice& Connect(const devsim::video::CentreDeviceConfig& config)
    {
        m_devices.push_back(std::make_unique<devsim::video::CentreDevice>(config));
        EXPECT_TRUE(m_devices.back()->connect());
        return *m_devices.back();
    }
    // Connected, acknowledged and let in by the user check.
    devsim::video::CentreDevice& Register(const devsim::video::CentreDeviceConfig& config)
    {
        const size_t before = CheckLog::Instance().Count(SNET_CHECKUSER_REGISTER);
        auto& device = Connect(config);
        EXPECT_TRUE(device.wait_acknowledged(5000));
        CheckLog::Instance().WaitFor(SNET_CHECKUSER_REGISTER, before + 1);
        // The library finishes the registration after the check returned;
        // nothing tells the application, so the device table is looked at.
        EXPECT_TRUE(WaitUntil([&] {
            return static_cast<bool>(tarvik::CNetClientApp::Instance().CentreServer().QueryDeviceObj(config.device_id));
        }));
        return device;
    }

    uint16_t m_port = 0;
    std::vector<std::unique_ptr<devsim::video::CentreDevice>> m_devices;
};

}  // namespace tarvik_test
