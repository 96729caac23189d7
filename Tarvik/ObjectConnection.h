// The steps every SDK object takes to open its own connection to a server:
// build the connection and link it with the object, connect with the
// module's settings, and exchange the opening request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Tarvik/OpenRequest.h"
#include "protocol/comm_head.h"

namespace tarvik {

class CAbstractObj;
class CAbstractChannel;
class CAppTcpClient;

// IPv6 when the address text holds a colon.
int IpVersionOf(const char* address);

// A connection of the given kind linked with obj both ways, with one
// reference taken for the caller (give it back with Release). Null when it
// could not be made.
CAppTcpClient* CreateConnection(const std::shared_ptr<CAbstractObj>& obj, int ipVersion, int32_t kind);

// Resolves an IPv4 address text (dotted first, else a name) or takes an IPv6
// text, and connects with the module's time-outs. 0, SNET_RET_INVALID for an
// address that does not resolve, or SNET_RET_CONNECT_FAILED. On success the
// connected state holds its own reference. serverIp: IPv4 in network order,
// 0 for IPv6. socketBuffers, when positive, sizes both socket buffers.
int ConnectTo(CAppTcpClient& connection, const char* address, int32_t port, uint32_t* serverIp,
              int32_t socketBuffers = 0);

// Sends the opening request under the object's lock and waits for the
// server's answer. The answer's result, or the open failures: the send
// result + SNET_RET_SEND_OFFSET, SNET_RET_TIMEOUT, SNET_RET_CONNECTION_LOST.
// The caller closes the connection on any failure. A trailer, when given,
// leaves in the same gather send right after the request.
int OpenExchange(CAbstractObj& obj, CAbstractChannel& channel, const OpenRequest& request, void* body,
                 int capacity, protocol::COMM_HEAD* reply, const void* trailer = nullptr,
                 size_t trailerLength = 0);

}  // namespace tarvik
