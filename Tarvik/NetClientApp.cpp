/*
 * Holds the process-wide library state: settings read from the settings file, start-up and
 * clean-up of the discovery object and the centre server, and delivery of messages to the
 * application. Atomics hold the single values that many threads read. m_lock guards the texts,
 * tables, discovery pointer and callback, and is never held while a callback or a discovery
 * object's start or stop runs.
 */
#include "Tarvik/NetClientApp.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

#include "Tarvik/DiagLog.h"
#include "Tarvik/ObjectTable.h"
#include "Tarvik/transport/AppTcpServer.h"
#include "multicast/local_addresses.h"
#include "platform/address.h"
#include "platform/profile.h"

namespace tarvik {

CNetClientApp& CNetClientApp::Instance()
{
    // Never destroyed: library threads may still deliver while the process
    // exits.
    static CNetClientApp* app = new CNetClientApp;
    return *app;
}

CAppTcpServer& CNetClientApp::CentreServer()
{
    // Never destroyed, as the module state: its threads are ended by
    // SNET_CS_Stop or SNET_Cleanup, not by the process exit.
    static CAppTcpServer* server = new CAppTcpServer;
    return *server;
}

std::string CNetClientApp::SettingsPath()
{
    const char* dir = std::getenv("TARVIK_SYSDIR");
    // An empty TARVIK_SYSDIR counts as unset. A directory without a trailing slash gets one, so
    // "/opt/x" gives "/opt/x/" followed by the file name.
    std::string path = dir && *dir ? dir : "/etc";
    if (path.back() != '/')
        path += '/';
    return path + "ZOVazEdovov.ini";
}

void CNetClientApp::ReadSettings()
{
    const std::string path = SettingsPath();
    const char* file = path.c_str();
    m_threadEndTimeoutMs.store(platform::get_profile_int("TIMEOUT", "ENDTHREAD", 30000, file));
    m_sendTimeoutMs.store(platform::get_profile_int("TIMEOUT", "SEND", 2000, file));
    // The file is read into a local record, so m_lock is held only for the final assignment.
    DebugSettings debug;
    debug.open = platform::get_profile_int("DEBUG", "OPEN", 0, file);
    debug.level = platform::get_profile_int("DEBUG", "LEVEL", 3, file);
    debug.realTime = platform::get_profile_int("DEBUG", "REALTIME", 1, file);
    char name[261] = {};
    platform::get_profile_string("DEBUG", "LOGNAME", "c:\\func.log", name, sizeof name, file);
    debug.logName = name;
    std::lock_guard<std::mutex> guard(m_lock);
    m_debug = debug;
}

int CNetClientApp::Startup(SNET_HWND window, uint32_t message, int32_t value3, int32_t centreMode,
                           const char* localAddress)
{
    DiagLog("网络库开始初始化");
    m_window.store(window);
    m_message.store(message);
    ReadSettings();

    uint32_t configured = 0;  // host order
    if (localAddress && *localAddress) {
        std::lock_guard<std::mutex> guard(m_lock);
        // The text is truncated to 19 characters. A text that does not parse as IPv4 leaves
        // configured at 0 for choose_local_address.
        std::snprintf(m_localAddressText, sizeof m_localAddressText, "%s", localAddress);
        if (!platform::parse_ipv4(m_localAddressText, &configured))
            configured = 0;
    }
    m_family.store(4);

    std::optional<std::vector<uint32_t>> table = multicast::host_address_table();
    // The window, message and settings stay stored even when start-up fails here.
    if (!table)
        return 1;
    const uint32_t local = multicast::choose_local_address(*table, configured);
    // The table and the chosen address are in host order, and they are stored in network order.
    m_localAddress.store(htonl(local));

    multicast::MultiCommandConfig config;
    config.local_address = local;
    config.own_addresses = *table;
    // The wait comes from m_replyWaitMs, so a SetWorkMode made before start-up takes effect.
    config.wait_ms = m_replyWaitMs.load();
    std::shared_ptr<multicast::CMultiCommand> discovery = multicast::CMultiCommand::create(config);
    std::shared_ptr<multicast::CMultiCommand> previous;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_hostAddresses.clear();
        for (uint32_t a : *table)
            m_hostAddresses.push_back(htonl(a));
        // The new object is put in place under the lock, and the old one is stopped only after the
        // lock is released.
        previous = std::move(m_discovery);
        m_discovery = discovery;
    }
    // A second start-up replaces the discovery object instead of leaking it.
    if (previous)
        previous->stop();
    // A failed create leaves m_discovery null and returns 1, leaving value3 and centreMode
    // unchanged.
    if (!discovery)
        return 1;
    discovery->start();
    m_value3.store(value3);
    m_centreMode.store(centreMode);
    DiagLog("网络库初始化成功");
    return 0;
}

int CNetClientApp::Cleanup()
{
    std::shared_ptr<multicast::CMultiCommand> discovery;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The discovery object is taken out under the lock and stopped outside it.
        discovery = std::move(m_discovery);
    }
    if (discovery)
        discovery->stop();
    if (CentreMode()) {
        // The stopping flag is set before Stop so that the centre server's connections go without
        // callbacks or close messages. Nothing here clears it again.
        SetCentreStopping(true);
        CentreServer().Stop();
    }
    ObjectTable::Instance().DeleteOldestClosed();
    DiagLog("网络库注销完成");
    return 0;
}

void CNetClientApp::SetMessageCallback(SNET_MESSAGE_CALLBACK callback, void* user)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_callback = callback;
    m_callbackUser = user;
}

void CNetClientApp::SetWorkMode(int32_t replyWaitMs, int32_t connectTimeoutMs)
{
    m_replyWaitMs.store(replyWaitMs);
    m_connectTimeoutMs.store(connectTimeoutMs);
    // A running discovery object gets the new reply wait at once.
    if (std::shared_ptr<multicast::CMultiCommand> discovery = Discovery())
        discovery->set_wait_ms(replyWaitMs);
}

bool CNetClientApp::HasReceiver(SNET_HWND window) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Only the window pointer is tested, not its send and post members.
    return m_callback != nullptr || window != nullptr;
}

void CNetClientApp::Deliver(SNET_HWND window, int32_t code, void* record, bool send)
{
    SNET_MESSAGE_CALLBACK callback;
    void* user;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The callback and its user value are copied under the lock and called outside it. A
        // callback that calls SetMessageCallback therefore does not block on the non-recursive
        // m_lock.
        callback = m_callback;
        user = m_callbackUser;
    }
    // A registered callback takes every message, and then the send flag does not matter.
    if (callback) {
        callback(code, record, user);
        return;
    }
    if (!window)
        return;
    if (send) {
        if (window->send)
            window->send(window->context, m_message.load(), code, record);
    } else if (window->post) {
        window->post(window->context, m_message.load(), code, record);
    }
}

DebugSettings CNetClientApp::Debug() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_debug;
}

std::shared_ptr<multicast::CMultiCommand> CNetClientApp::Discovery() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_discovery;
}

std::vector<uint32_t> CNetClientApp::HostAddresses() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_hostAddresses;
}

}  // namespace tarvik
