// CNetClientApp: the module state of the video-server SDK, one per process.
// It keeps what SNET_Startup was given, the time-outs every connection and
// request uses, the discovery object, and how messages reach the
// application.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Tarvik.h"
#include "multicast/MultiCommand.h"

namespace tarvik {

class CAppTcpServer;

struct DebugSettings {
    int open = 0;
    int level = 3;
    int realTime = 1;
    std::string logName = "c:\\func.log";
};

class CNetClientApp {
public:
    static CNetClientApp& Instance();

    int Startup(SNET_HWND window, uint32_t message, int32_t value3, int32_t centreMode, const char* localAddress);
    int Cleanup();
    void SetMessageCallback(SNET_MESSAGE_CALLBACK callback, void* user);
    void SetWorkMode(int32_t replyWaitMs, int32_t connectTimeoutMs);

    // Hands one message to the application: the registered callback, else
    // the window (sent, waiting for it to be handled, or posted), else
    // nowhere.
    void Deliver(SNET_HWND window, int32_t code, void* record, bool send);
    // Whether a message would reach anybody.
    bool HasReceiver(SNET_HWND window) const;

    SNET_HWND Window() const { return m_window.load(); }
    int ReplyWaitMs() const { return m_replyWaitMs.load(); }
    int ConnectTimeoutMs() const { return m_connectTimeoutMs.load(); }
    int ThreadEndTimeoutMs() const { return m_threadEndTimeoutMs.load(); }
    int SendTimeoutMs() const { return m_sendTimeoutMs.load(); }
    bool CentreMode() const { return m_centreMode.load() != 0; }
    // Address family of the centre server: 4 or 6.
    int Family() const { return m_family.load(); }
    void SetFamily(int family) { m_family.store(family == 6 ? 6 : 4); }
    // Set while the centre server is being stopped: its connections then go
    // without callbacks or close messages.
    bool CentreStopping() const { return m_centreStopping.load(); }
    void SetCentreStopping(bool on) { m_centreStopping.store(on); }
    CAppTcpServer& CentreServer();
    DebugSettings Debug() const;
    // The discovery object, or null before SNET_Startup succeeded.
    std::shared_ptr<multicast::CMultiCommand> Discovery() const;
    std::vector<uint32_t> HostAddresses() const;
    uint32_t LocalAddress() const { return m_localAddress.load(); }

    // The settings file: "ZOVazEdovov.ini" in the system directory (/etc, or
    // TARVIK_SYSDIR).
    static std::string SettingsPath();

private:
    CNetClientApp() = default;
    void ReadSettings();

    std::atomic<SNET_HWND> m_window{nullptr};
    std::atomic<uint32_t> m_message{0};
    std::atomic<uint32_t> m_localAddress{0};  // network order
    std::atomic<int32_t> m_value3{0};
    std::atomic<int32_t> m_centreMode{0};
    std::atomic<int32_t> m_family{4};
    std::atomic<int> m_replyWaitMs{10000};
    std::atomic<int> m_connectTimeoutMs{-1};
    std::atomic<int> m_threadEndTimeoutMs{30000};
    std::atomic<int> m_sendTimeoutMs{2000};
    std::atomic<bool> m_centreStopping{false};

    mutable std::mutex m_lock;  // the fields below
    char m_localAddressText[20] = {};
    std::vector<uint32_t> m_hostAddresses;  // network order
    std::shared_ptr<multicast::CMultiCommand> m_discovery;
    DebugSettings m_debug;
    SNET_MESSAGE_CALLBACK m_callback = nullptr;
    void* m_callbackUser = nullptr;
};

}  // namespace tarvik
