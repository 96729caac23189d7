/*
 * Keeps one process-wide list of broadcast clients, each paired with its connection, behind a
 * single mutex, and copies every audio block to the clients whose format matches. Start must run
 * first: adding clients and sending fail until it has, and Stop clears the flag again. Adding a
 * client checks the address, then reuses the client whose last connection matched or creates one
 * with its own connection, and leaves the connecting to that client's thread. The connection
 * reference an entry holds is released by whoever takes the entry out: DelClient, a caller of
 * TakeOut, or Stop.
 */
#include "Tarvik/TalkBroadMgr.h"

#include <cstring>
#include <new>

#include "Tarvik/NetClientApp.h"
#include "Tarvik/ObjectConnection.h"
#include "Tarvik/ObjectTable.h"
#include "Tarvik/transport/AppTcpClient.h"
#include "Tarvik/transport/ChannelKinds.h"
#include "platform/address.h"

namespace tarvik {

CTalkBroadMgr& CTalkBroadMgr::Instance()
{
    // Never destroyed: client threads may still end while the process exits.
    static CTalkBroadMgr* manager = new CTalkBroadMgr;
    return *manager;
}

SNET_HWND CTalkBroadMgr::WindowForClients() const
{
    SNET_HWND window = m_window.load();
    // A window given to Start wins; without one, new clients report to the application's window.
    return window ? window : CNetClientApp::Instance().Window();
}

int CTalkBroadMgr::Start(SNET_HWND window)
{
    if (window)
        m_window.store(window);
    m_started.store(true);
    return SNET_RET_OK;
}

int CTalkBroadMgr::AddClient(const BroadcastAddArguments& args, SNET_HANDLE* handle)
{
    if (!m_started.load())
        return SNET_RET_FAILED;
    uint32_t host = 0;
    // The address only has to resolve as an IPv4 host; a null or unresolvable address returns
    // SNET_RET_INVALID before the lock is taken.
    if (!args.address || !platform::resolve_ipv4_host(args.address, &host))
        return SNET_RET_INVALID;
    BroadcastTarget target;
    target.address = args.address;
    target.port = args.port;
    target.logonText = args.logonText;
    target.user = args.user;
    target.password = args.password;

    std::lock_guard<std::mutex> guard(m_lock);
    std::shared_ptr<CTalkBroadcastObj> client;
    for (const Entry& entry : m_clients) {
        // Only a client that once connected can match, because ConnectedTo needs a recorded
        // address; the logon text is compared with the name the server reported.
        if (entry.client->ConnectedTo(args.address, args.port, args.logonText)) {
            client = entry.client;
            break;
        }
    }
    // An open client is handed back as it is; a matched but closed one falls through and
    // reconnects with the new target, which may carry new credentials.
    if (client && client->m_open.load() != 0) {
        *handle = client->Handle();
        return SNET_RET_OK;
    }
    if (!client) {
        client.reset(new (std::nothrow) CTalkBroadcastObj(WindowForClients()));
        if (!client)
            return SNET_RET_CREATE_FAILED;
        // The reference returned here is the one the list keeps; if creation fails, the new client
        // is dropped before it is registered or listed.
        CAppTcpClient* connection = CreateConnection(client, 4, CHANNEL_BROADCAST);
        if (!connection)
            return SNET_RET_CREATE_FAILED;
        ObjectTable::Instance().Add(client);
        m_clients.push_back({client, connection});
    }
    client->ConnectInBackground(target);
    *handle = client->Handle();
    return SNET_RET_OK;
}

int CTalkBroadMgr::DelClient(CTalkBroadcastObj& client)
{
    client.Stop();
    // Whoever takes the entry out gives back its reference: the stop may
    // already have done so for a client of the centre server.
    if (CAbstractChannel* connection = TakeOut(&client))
        connection->Release();
    return SNET_RET_OK;
}

void CTalkBroadMgr::AddCentreClient(const std::shared_ptr<CTalkBroadcastObj>& client, CAbstractChannel* connection)
{
    connection->AddRef();
    std::lock_guard<std::mutex> guard(m_lock);
    m_clients.push_back({client, connection});
}

CAbstractChannel* CTalkBroadMgr::TakeOut(const CAbstractObj* client)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->client.get() == client) {
            CAbstractChannel* connection = it->connection;
            m_clients.erase(it);
            return connection;
        }
    }
    return nullptr;
}

int CTalkBroadMgr::Stop()
{
    if (!m_started.load())
        return SNET_RET_FAILED;
    std::vector<Entry> taken;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Swapping empties the list under the lock, so each client can be stopped from the local
        // copy without holding it.
        taken.swap(m_clients);
        m_started.store(false);
    }
    // Outside the lock: a stop disconnects, which waits for the client's
    // receive thread.
    for (Entry& entry : taken) {
        entry.client->Stop();
        entry.connection->Release();
    }
    return SNET_RET_OK;
}

int CTalkBroadMgr::ClientInfo(const CTalkBroadcastObj& client, SNET_BROADCAST_CLIENT_INFO* info)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Entry& entry : m_clients) {
        if (entry.client.get() == &client) {
            *info = entry.client->ClientInfo();
            return SNET_RET_OK;
        }
    }
    return SNET_RET_FAILED;
}

int CTalkBroadMgr::AllClientInfo(SNET_BROADCAST_CLIENT_INFO* buffer, int32_t* size)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Sizes are in bytes; with three clients and a buffer that holds two records, *size becomes
    // three records' bytes, TOO_LONG is returned and nothing is written.
    const auto needed = static_cast<int32_t>(sizeof(SNET_BROADCAST_CLIENT_INFO) * m_clients.size());
    if (!buffer) {
        *size = needed;
        return SNET_RET_OK;
    }
    if (*size < needed) {
        *size = needed;
        return SNET_RET_TOO_LONG;
    }
    for (size_t i = 0; i < m_clients.size(); ++i)
        buffer[i] = m_clients[i].client->ClientInfo();
    *size = needed;
    return SNET_RET_OK;
}

int CTalkBroadMgr::Send(const void* data, int32_t length, int32_t audioFormat)
{
    if (!m_started.load())
        return SNET_RET_FAILED;
    if (length > kBroadcastBlockLimit)
        return SNET_RET_TOO_LONG;
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Entry& entry : m_clients) {
        const int32_t format = entry.client->AudioFormat();
        // SNET_FORMAT_UNKNOWN also reaches clients whose format is still 0, the value before a
        // talk block was read; each client's send result is ignored and OK is returned.
        if (format == audioFormat || (audioFormat == SNET_FORMAT_UNKNOWN && format == 0))
            entry.client->SendAudio(data, length);
    }
    return SNET_RET_OK;
}

}  // namespace tarvik
