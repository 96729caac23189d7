/*
 * Opens a client connection for an object and runs its opening request. CreateConnection makes the
 * channel and attaches it to the object. ConnectTo resolves the address and connects with the
 * library's time-outs. OpenExchange sends the request with an optional trailer and turns the
 * outcome into a result code.
 */
#include "Tarvik/ObjectConnection.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "Tarvik.h"
#include "Tarvik/AbstractObj.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/RequestReply.h"
#include "Tarvik/transport/AppTcpClient.h"
#include "platform/address.h"

namespace tarvik {

int IpVersionOf(const char* address) { return address && std::strchr(address, ':') ? 6 : 4; }

CAppTcpClient* CreateConnection(const std::shared_ptr<CAbstractObj>& obj, int ipVersion, int32_t kind)
{
    auto* connection = new (std::nothrow) CAppTcpClient(ipVersion);
    if (!connection)
        return nullptr;
    connection->SetKind(kind);
    connection->SetOwner(obj);
    obj->AttachChannel(connection);
    // One reference is added for the pointer returned to the caller.
    connection->AddRef();
    return connection;
}

int ConnectTo(CAppTcpClient& connection, const char* address, int32_t port, uint32_t* serverIp,
              int32_t socketBuffers)
{
    CNetClientApp& app = CNetClientApp::Instance();
    ZELMAR::CHTcpSessionParams params;
    uint32_t host = 0;
    if (connection.GetIPVersion() == 4) {
        // IPv4 addresses are resolved to a host-order number. IPv6 passes the text on, with the
        // numeric address left at 0.
        if (!platform::resolve_ipv4_host(address, &host))
            return SNET_RET_INVALID;
    } else {
        std::snprintf(params.hostText, sizeof params.hostText, "%s", address);
    }
    if (serverIp)
        *serverIp = connection.GetIPVersion() == 4 ? htonl(host) : 0;
    params.address = host;
    // The port is cut to 16 bits.
    params.port = static_cast<uint16_t>(port);
    params.sendTimeoutMs = app.SendTimeoutMs();
    params.threadStopWaitMs = app.ThreadEndTimeoutMs();
    // The channel frames the stream itself: a reply is handed on as soon as
    // it is in, not after the line has been quiet for a receive wait.
    params.deliverOnDrain = true;
    // A size of 0 or less keeps the session's default socket buffers.
    if (socketBuffers > 0) {
        params.sendBufferSize = socketBuffers;
        params.receiveBufferSize = socketBuffers;
    }
    if (connection.Connect(params, app.ConnectTimeoutMs()) != 0)
        return SNET_RET_CONNECT_FAILED;
    // Only a successful connect takes this further reference; a failed one returns without it.
    connection.AddRef();
    return SNET_RET_OK;
}

int OpenExchange(CAbstractObj& obj, CAbstractChannel& channel, const OpenRequest& request, void* body,
                 int capacity, protocol::COMM_HEAD* reply, const void* trailer, size_t trailerLength)
{
    std::vector<const void*> pieces{request.data()};
    std::vector<size_t> lengths{request.size()};
    if (trailer && trailerLength) {
        pieces.push_back(trailer);
        lengths.push_back(trailerLength);
    }
    Exchange exchange;
    ExchangeOutcome outcome;
    {
        // The object lock is held only for the exchange itself, so a concurrent request on the
        // same object waits for the reply or time-out.
        std::lock_guard<std::recursive_mutex> lock(obj.m_objectLock);
        outcome = RunExchange(channel, pieces, lengths, body, capacity,
                              CNetClientApp::Instance().ReplyWaitMs(), &exchange);
    }
    // The reply header is copied even when no reply came.
    if (reply)
        *reply = exchange.Reply();
    // Without a reply, the channel's send result is offset by SNET_RET_SEND_OFFSET to form the
    // code. With a reply, the server's own result field is returned.
    if (outcome != ExchangeOutcome::Replied)
        return UnrepliedResult(outcome, exchange.sendResult + SNET_RET_SEND_OFFSET);
    return exchange.Reply().result;
}

}  // namespace tarvik
