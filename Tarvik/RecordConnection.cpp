/*
 * Opens a record connection and sends requests on an object's connection, each as a header plus
 * payload exchanged through RunExchange under the object's lock. OpenRecordConnection builds and
 * connects the connection, sends the opening request, keeps the reply's done flag and param1 as
 * the session, then calls afterOpen. RecordPayload builds payloads low byte first, and
 * RecordHeader frames them with the session value and param2 = 3 for RecordRequest.
 */
#include "Tarvik/RecordConnection.h"

#include <mutex>

#include "Tarvik.h"
#include "Tarvik/AbstractObj.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/ObjectConnection.h"
#include "Tarvik/OpenRequest.h"
#include "Tarvik/RequestReply.h"
#include "Tarvik/transport/AppTcpClient.h"

namespace tarvik {

namespace {
constexpr int32_t kRefusedCredentials = 2;
// Room for whatever the server puts behind its open reply.
constexpr int kOpenReplyCapacity = 1024;
}  // namespace

int OpenRecordConnection(const std::shared_ptr<CAbstractObj>& obj, int32_t kind, const RecordOpenArgs& args,
                         RecordSession* session, const std::function<int(CAbstractChannel&)>& afterOpen)
{
    // The IP version is taken from the address text, so the same arguments serve both kinds of
    // server.
    CAppTcpClient* connection = CreateConnection(obj, IpVersionOf(args.address), kind);
    if (!connection)
        return SNET_RET_FAILED;
    // ConnectTo also fills session->serverIp; if it fails, no open request is sent, but the
    // connection is still released below.
    int result = ConnectTo(*connection, args.address, args.port, &session->serverIp);
    if (result == SNET_RET_OK) {
        const OpenRequest request = BuildOpenRequest(OPEN_RECORD, 0, args.user, args.password, args.logonText, true);
        std::vector<uint8_t> body(kOpenReplyCapacity);
        Exchange exchange;
        ExchangeOutcome outcome;
        {
            // The object lock keeps any other request of this object from waiting on the same
            // connection during the open exchange.
            std::lock_guard<std::recursive_mutex> lock(obj->m_objectLock);
            outcome = RunExchange(*connection, {request.data()}, {request.size()}, body.data(), kOpenReplyCapacity,
                                  CNetClientApp::Instance().ReplyWaitMs(), &exchange);
        }
        // This is set first from the outcome: send failure, timeout or connection lost. It is
        // replaced by the server's result only when a reply came.
        result = UnrepliedResult(outcome, SNET_RET_SEND_FAILED);
        if (outcome == ExchangeOutcome::Replied) {
            result = exchange.Reply().result;
            // Server result 2 is reported as SNET_RET_REFUSED; any other non-zero result passes
            // through unchanged.
            if (result == kRefusedCredentials)
                result = SNET_RET_REFUSED;
            session->done = exchange.done;
            session->sessionValue = exchange.Reply().param1;
        }
        if (result == SNET_RET_OK && afterOpen)
            result = afterOpen(*connection);
        // Any failure, afterOpen's included, disconnects, and the reference from CreateConnection
        // is released on every path past the null check.
        if (result != SNET_RET_OK)
            connection->DisConnect();
    }
    connection->Release();
    return result;
}

RecordPayload& RecordPayload::U8(uint32_t v)
{
    m_bytes.push_back(static_cast<uint8_t>(v));
    return *this;
}

// For example, U32(0x11223344) appends 44 33 22 11, low byte first.
RecordPayload& RecordPayload::U16(uint32_t v) { return U8(v).U8(v >> 8); }

RecordPayload& RecordPayload::U32(uint32_t v) { return U16(v).U16(v >> 16); }

RecordPayload& RecordPayload::Bytes(const void* data, size_t length)
{
    const auto* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + length);
    return *this;
}

std::vector<uint8_t> RecordHeader(int32_t command, int32_t sessionValue, int payloadLength)
{
    protocol::COMM_HEAD header;
    header.command = command;
    header.param1 = sessionValue;
    header.param2 = kRecordParam2;
    header.length = payloadLength;
    return EncodeHeader(header);
}

int RecordRequest(CAbstractObj& obj, int32_t command, int32_t sessionValue, const void* payload, int payloadLength,
                  void* body, int capacity, int waitMs, int* stored)
{
    std::lock_guard<std::recursive_mutex> lock(obj.m_objectLock);
    ChannelRef channel(obj);
    if (!channel)
        return SNET_RET_SEND_FAILED;
    const std::vector<uint8_t> header = RecordHeader(command, sessionValue, payloadLength);
    // The payload piece is added only when there is one, so a zero-length request sends the header
    // alone.
    std::vector<const void*> pieces{header.data()};
    std::vector<size_t> lengths{header.size()};
    if (payloadLength > 0) {
        pieces.push_back(payload);
        lengths.push_back(static_cast<size_t>(payloadLength));
    }
    Exchange exchange;
    const ExchangeOutcome outcome = RunExchange(*channel.get(), pieces, lengths, body, capacity, waitMs, &exchange);
    // *stored is written even when the exchange failed, with whatever EndWait returned.
    if (stored)
        *stored = exchange.stored;
    // An answer larger than the room the caller gave is never taken as one.
    if (exchange.overflow && outcome != ExchangeOutcome::SendFailed)
        return SNET_RET_TOO_LONG;
    if (outcome != ExchangeOutcome::Replied)
        return UnrepliedResult(outcome, SNET_RET_SEND_FAILED);
    const protocol::COMM_HEAD reply = exchange.Reply();
    // A reply for another command is not taken as this request's answer and counts as a send
    // failure.
    return reply.command == command ? reply.result : SNET_RET_SEND_FAILED;
}

}  // namespace tarvik
