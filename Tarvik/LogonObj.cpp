/*
 * Holds a logon connection and its server record. Logon connects a channel and runs the open
 * exchange, first with scrambled credentials and then plain after a refusal. It then keeps the
 * reply's device block, builds the server record from it, marks the logon open and turns event
 * notification on. OpenFromCentre fills the same state from data it is given, without an exchange.
 * The record and block sit under m_infoLock, and SessionValue, the reply's param2, is stamped on
 * each parameter request, which m_configBusy and then m_objectLock keep to one at a time.
 */
#include "Tarvik/LogonObj.h"


#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "Tarvik/CloseMessage.h"
#include "Tarvik/DiagLog.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/ObjectConnection.h"
#include "Tarvik/OpenRequest.h"
#include "Tarvik/RecordFields.h"
#include "Tarvik/RequestReply.h"
#include "Tarvik/UpdateThread.h"
#include "Tarvik/transport/AppTcpClient.h"
#include "Tarvik/transport/ChannelKinds.h"

namespace tarvik {

namespace {
// OpenExchange result that means the credentials were refused; it triggers the plain retry.
constexpr int32_t kRefusedCredentials = 2;
// Characters of the server name read from the device block at offset 4.
constexpr int kServerNameChars = 35;
// Longest new server name taken from a set request.
constexpr int kNewNameChars = 32;
}  // namespace

CLogonObj::CLogonObj() = default;
// The upload uses the logon's fields, so it goes first.
CLogonObj::~CLogonObj() { m_updateThread.reset(); }

int CLogonObj::Logon(const std::shared_ptr<CLogonObj>& self, const LogonArguments& args)
{
    // A null window falls back to the application's window.
    m_window = args.window ? args.window : CNetClientApp::Instance().Window();
    m_userValue = args.userValue;
    CAppTcpClient* connection = CreateConnection(self, IpVersionOf(args.address), CHANNEL_LOGON);
    if (!connection)
        return SNET_RET_CREATE_FAILED;
    // Only the low 16 bits are kept; for example, 0x10050 becomes 0x50, which is port 80.
    m_serverPort = args.port & 0xffff;
    int result = ConnectTo(*connection, args.address, args.port, &m_serverIp);
    if (result == SNET_RET_OK) {
        std::vector<uint8_t> body(kLogonReplyBuffer);
        protocol::COMM_HEAD reply;
        // Servers of one generation want the credentials scrambled, older
        // ones plain: a refusal of the scrambled form is asked again plain.
        for (bool scrambled : {true, false}) {
            const OpenRequest request =
                BuildOpenRequest(OPEN_LOGON, 0, args.user, args.password, args.logonText, scrambled);
            result = OpenExchange(*this, *connection, request, body.data(), static_cast<int>(body.size()), &reply);
            // Any result other than a refusal ends the loop, so the plain form is sent only after
            // the scrambled one is refused. A refusal of both becomes SNET_RET_REFUSED.
            if (result != kRefusedCredentials)
                break;
        }
        if (result == kRefusedCredentials)
            result = SNET_RET_REFUSED;
        if (result == SNET_RET_OK) {
            {
                std::lock_guard<std::mutex> guard(m_infoLock);
                std::memcpy(m_deviceBlock, body.data(), kDeviceBlockSize);
            }
            FillServerInfo(args, reply);
            // The logon is marked open before notification is turned on; a failed open disconnects
            // instead.
            m_open.store(1);
            SetNotify(1);
        } else {
            connection->DisConnect();
        }
    }
    // Called on every path once the connection exists, success or not.
    connection->Release();
    return result;
}

void CLogonObj::OpenFromCentre(const CentreLogonData& data)
{
    m_window = CNetClientApp::Instance().Window();
    m_userValue = data.userValue;
    m_serverIp = data.serverIp;
    m_serverPort = data.port & 0xffff;
    {
        std::lock_guard<std::mutex> guard(m_infoLock);
        // The centre block is where an IPv6 device's block has always been
        // kept; the information record is filled from the main block, so it
        // goes there too and the record is complete in either family.
        if (data.ipv6)
            std::memcpy(m_centreBlock, data.block, kDeviceBlockSize);
        std::memcpy(m_deviceBlock, data.block, kDeviceBlockSize);
    }
    LogonArguments args;
    args.address = data.address;
    args.port = data.port;
    args.logonText = data.logonText;
    args.user = data.user;
    args.password = data.password;
    args.userValue = data.userValue;
    // A default-built reply header supplies param1 to param3 here, and notification is not turned
    // on.
    FillServerInfo(args, protocol::COMM_HEAD{});
    m_open.store(1);
}

void CLogonObj::FillServerInfo(const LogonArguments& args, const protocol::COMM_HEAD& reply)
{
    std::lock_guard<std::mutex> guard(m_infoLock);
    const uint8_t* block = m_deviceBlock;
    SNET_SERVER_INFO& info = m_info;
    // The record is reset first, so no field from an earlier fill survives.
    info = SNET_SERVER_INFO{};
    info.handle = Handle();
    PutText(info.serverAddress, args.address);
    info.port = args.port;
    // Block layout read here: the name at 4, little-endian 32-bit values at 0, 132, 136, 140, 144,
    // 148 and 152, and the media bytes from 156.
    PutText(info.serverName, sizeof info.serverName, block + 4, kServerNameChars);
    info.serverId = LoadLe32(block + 132);
    PutText(info.userName, args.user);
    PutText(info.password, args.password);
    info.userValue = args.userValue;
    info.reserved1 = 1;
    info.block0 = LoadLe32(block);
    info.param1 = reply.param1;
    info.param2 = reply.param2;
    info.param3 = reply.param3;
    info.block136 = LoadLe32(block + 136);
    info.deviceType = LoadLe32(block + 140);
    info.block144 = LoadLe32(block + 144);
    info.multicastGroup = LoadLe32(block + 148);
    info.multicastBasePort = LoadLe32(block + 152);
    std::memcpy(info.media, block + 156, sizeof info.media);
    // The object id follows the server id read at offset 132.
    m_objectId = info.serverId;
}

void CLogonObj::Logoff()
{
    CloseQuietly();
}

SNET_SERVER_INFO CLogonObj::ServerInfo()
{
    std::lock_guard<std::mutex> guard(m_infoLock);
    return m_info;
}

int32_t CLogonObj::SessionValue()
{
    std::lock_guard<std::mutex> guard(m_infoLock);
    return m_info.param2;
}

void CLogonObj::GetCloseMsg()
{
    // Only an open logon posts. Notification is turned off first, so OnEvent drops events that
    // arrive after this.
    if (m_open.load() == 0)
        return;
    SetNotify(0);
    SendRecordMessage(m_window, QZMSG_LOGON_CLOSE, ServerInfo(), "CLogonObj");
}

void CLogonObj::SetNotify(int on) { m_notify.Set(on); }

int CLogonObj::GetNotify() { return m_notify.Get(); }

int CLogonObj::GetServerConfig(int32_t type, void* buffer, int32_t* length, int32_t* parameter)
{
    if (!buffer || !length)
        return SNET_RET_INVALID;
    // A buffer longer than kParamLengthLimit is refused, except for kParamPiecesType.
    if (*length > kParamLengthLimit && type != kParamPiecesType)
        return SNET_RET_TOO_LONG;
    // A second parameter request on this logon fails at once rather than
    // queueing behind the first.
    if (m_configBusy.exchange(1) != 0)
        return SNET_RET_CONFIG_BUSY;
    // Taken only after m_configBusy is set. Nothing below returns early, so m_configBusy is
    // cleared on every path.
    std::lock_guard<std::recursive_mutex> lock(m_objectLock);
    ChannelRef channel(*this);
    int result = SNET_RET_SEND_FAILED;
    if (channel) {
        protocol::COMM_HEAD request;
        // The command is CMD_PARAM_BASE plus type, and the session value from the logon reply goes
        // in param2.
        request.command = CMD_PARAM_BASE + type;
        request.param2 = SessionValue();
        request.param3 = parameter ? *parameter : 0;
        const std::vector<uint8_t> header = EncodeHeader(request);
        tarvik::Exchange exchange;
        // A negative caller length is passed as a zero-byte buffer.
        const ExchangeOutcome outcome =
            RunExchange(*channel.get(), {header.data()}, {header.size()}, buffer, std::max(*length, 0),
                        CNetClientApp::Instance().ReplyWaitMs(), &exchange);
        // Order matters: a send failure comes first, then overflow, then timeout. Only a finished
        // reply whose command matches the request yields reply.result and param3.
        if (outcome == ExchangeOutcome::SendFailed) {
            result = SNET_RET_SEND_FAILED;
        } else if (exchange.overflow) {
            // The server's answer is larger than the caller's buffer.
            *length = 0;
            result = SNET_RET_TOO_LONG;
        } else if (outcome == ExchangeOutcome::TimedOut) {
            result = SNET_RET_TIMEOUT;
        } else {
            *length = exchange.stored;
            const protocol::COMM_HEAD reply = exchange.Reply();
            if (exchange.done != 0 && reply.command == request.command) {
                if (parameter)
                    *parameter = reply.param3;
                result = reply.result;
            } else {
                result = SNET_RET_FAILED;
            }
        }
    }
    m_configBusy.store(0);
    return result;
}

int CLogonObj::SetServerConfig(int32_t type, const void* data, int32_t length, int32_t parameter)
{
    // The limit is checked before validity, so an over-long length returns SNET_RET_TOO_LONG even
    // with null data.
    if (length > kParamLengthLimit)
        return SNET_RET_TOO_LONG;
    // Nothing can be sent from a negative length or a missing buffer.
    if (length < 0 || (length > 0 && !data))
        return SNET_RET_INVALID;
    // A second parameter request on this logon fails at once rather than
    // queueing behind the first.
    if (m_configBusy.exchange(1) != 0)
        return SNET_RET_CONFIG_BUSY;
    std::lock_guard<std::recursive_mutex> lock(m_objectLock);
    ChannelRef channel(*this);
    int result = SNET_RET_SEND_FAILED;
    if (channel) {
        protocol::COMM_HEAD request;
        request.command = CMD_PARAM_BASE + type;
        request.param2 = SessionValue();
        request.param3 = parameter;
        request.length = length;
        const std::vector<uint8_t> header = EncodeHeader(request);
        // The request goes out as the encoded header followed by the data; the data piece is left
        // out when length is 0.
        std::vector<const void*> pieces{header.data()};
        std::vector<size_t> lengths{header.size()};
        if (length > 0) {
            pieces.push_back(data);
            lengths.push_back(static_cast<size_t>(length));
        }
        tarvik::Exchange exchange;
        // No reply buffer is given, so only the reply header is used.
        const ExchangeOutcome outcome = RunExchange(*channel.get(), pieces, lengths, nullptr, 0,
                                                    CNetClientApp::Instance().ReplyWaitMs(), &exchange);
        const protocol::COMM_HEAD reply = exchange.Reply();
        if (outcome == ExchangeOutcome::SendFailed) {
            result = SNET_RET_SEND_FAILED;
        } else if (outcome == ExchangeOutcome::TimedOut) {
            result = SNET_RET_TIMEOUT;
        } else if (exchange.done != 0 && reply.command == request.command) {
            result = reply.result;
            // The server's name changes only when the server took it.
            if (type == 4 && data && result == SNET_RET_OK) {
                char name[kNewNameChars + 1];
                PutText(name, sizeof name, data, std::min<size_t>(kNewNameChars, static_cast<size_t>(length)));
                std::lock_guard<std::mutex> guard(m_infoLock);
                std::memset(m_deviceBlock + 4, 0, 128);
                std::memcpy(m_deviceBlock + 4, name, std::strlen(name));
                PutText(m_info.serverName, sizeof m_info.serverName, name, kNewNameChars);
            }
        } else {
            // A finished exchange without a matching reply gives SNET_RET_CONFIG_NO_REPLY here,
            // where the get returns SNET_RET_FAILED.
            result = SNET_RET_CONFIG_NO_REPLY;
        }
    }
    m_configBusy.store(0);
    return result;
}

}  // namespace tarvik
