#include "Tarvik/TalkBroadcastObj.h"

#include <cstring>
#include <vector>

#include "Tarvik/CloseMessage.h"
#include "Tarvik/CredentialOpen.h"
#include "Tarvik/ObjectConnection.h"
#include "Tarvik/RecordFields.h"
#include "Tarvik/RequestReply.h"
#include "Tarvik/transport/AppTcpClient.h"
#include "Tarvik/transport/ChannelKinds.h"

namespace tarvik {

namespace {
constexpr int kNameOffset = 4;
constexpr int kNameChars = 32;
constexpr int kAudioFormatOffset = 136;
constexpr int kBlockValueOffset = 140;
constexpr int32_t kBroadcastClient = 1;
}  // namespace

CTalkBroadcastObj::CTalkBroadcastObj(SNET_HWND window) : m_window(window) {}

CTalkBroadcastObj::~CTalkBroadcastObj()
{
    std::lock_guard<std::mutex> guard(m_threadLock);
    if (!m_thread.joinable())
        return;
    // The thread holds the object, so the last holder may be the thread
    // itself, which ends right after.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

bool CTalkBroadcastObj::ConnectedTo(const char* address, int32_t port, const char* logonText)
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    return !m_connectedAddress.empty() && m_connectedAddress == address && m_connectedPort == port &&
           m_connectedName == logonText;
}

void CTalkBroadcastObj::ConnectInBackground(const BroadcastTarget& target)
{
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        m_pending = target;
    }
    m_stopped.store(false);
    std::lock_guard<std::mutex> guard(m_threadLock);
    // A connection still being made takes the new data when it fails and is
    // made again; one thread per client at a time.
    if (m_connecting.exchange(true))
        return;
    if (m_thread.joinable())
        m_thread.join();  // it has cleared m_connecting, its last step
    auto self = std::static_pointer_cast<CTalkBroadcastObj>(shared_from_this());
    try {
        m_thread = std::thread(&CTalkBroadcastObj::ConnectThread, this, std::move(self));
    } catch (...) {
        m_connecting.store(false);
    }
}

void CTalkBroadcastObj::ConnectThread(std::shared_ptr<CTalkBroadcastObj> /*hold*/)
{
    BroadcastTarget target;
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        target = m_pending;
    }
    int result = SNET_RET_FAILED;
    try {
        result = Connect(target);
    } catch (...) {
    }
    if (result != SNET_RET_OK && !m_stopped.load())
        SendRecordMessage(m_window, QZMSG_BROADCAST_FAIL, ClientInfo(), "CTalkBroadcastObj");
    m_connecting.store(false);
    // The hold goes last: the object may end here, on its own thread.
}

int CTalkBroadcastObj::Connect(const BroadcastTarget& target)
{
    ChannelRef ref(*this);
    auto* connection = dynamic_cast<CAppTcpClient*>(ref.get());
    if (!connection)
        return SNET_RET_FAILED;
    int result = ConnectTo(*connection, target.address.c_str(), target.port, nullptr);
    if (result != SNET_RET_OK)
        return result;
    std::vector<uint8_t> body(kTalkReplyBuffer);
    protocol::COMM_HEAD reply;
    CredentialOpen open;
    open.type = OPEN_TALK;
    open.value = kBroadcastClient;
    open.user = target.user.c_str();
    open.password = target.password.c_str();
    open.text = target.logonText.c_str();
    result = OpenWithCredentials(*this, *connection, open, body.data(), static_cast<int>(body.size()), &reply);
    // A client removed while it was connecting keeps no connection.
    if (result == SNET_RET_OK && m_stopped.load())
        result = SNET_RET_FAILED;
    if (result != SNET_RET_OK) {
        connection->DisConnect();
        return result;
    }
    KeepConnection(target, body.data());
    m_connected.store(true);
    m_open.store(1);
    return SNET_RET_OK;
}

void CTalkBroadcastObj::OpenFromCentre(const BroadcastTarget& target, const uint8_t* block)
{
    KeepConnection(target, block);
    m_connected.store(true);
    m_open.store(1);
}

void CTalkBroadcastObj::KeepConnection(const BroadcastTarget& target, const uint8_t* block)
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    m_pending = target;
    std::memcpy(m_block, block, kTalkBlockSize);
    char name[kNameChars + 1];
    PutText(name, sizeof name, m_block + kNameOffset, kNameChars);
    m_connectedAddress = target.address;
    m_connectedName = name;
    m_connectedPort = target.port;
    m_blockValue = LoadLe32(m_block + kBlockValueOffset);
    m_audioFormat.store(LoadLe32(m_block + kAudioFormatOffset));
}

int CTalkBroadcastObj::Stop()
{
    m_stopped.store(true);
    ReleaseThread();
    ChannelRef ref(*this);
    if (!ref)
        return SNET_RET_FAILED;
    if (m_open.load() != 0) {
        protocol::COMM_HEAD stop;
        stop.command = CMD_TALK_STOP;
        stop.param3 = 1;
        const std::vector<uint8_t> header = EncodeHeader(stop);
        ref.get()->Send(header.data(), header.size());
    }
    m_open.store(0);
    ref.get()->Close();
    return SNET_RET_OK;
}

// A stop never waits for a connection still being made: that thread holds
// the object and every wait of it is bounded, so it is let go and ends on
// its own; a thread that is done is joined.
void CTalkBroadcastObj::ReleaseThread()
{
    std::lock_guard<std::mutex> guard(m_threadLock);
    if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id())
        return;
    if (m_connecting.load())
        m_thread.detach();
    else
        m_thread.join();
}

int CTalkBroadcastObj::SendAudio(const void* data, int32_t length)
{
    ChannelRef ref(*this);
    if (!ref || m_open.load() == 0)
        return SNET_RET_FAILED;
    return SendAudioMessage(*ref.get(), data, length) == 0 ? SNET_RET_OK : SNET_RET_SEND_FAILED;
}

SNET_BROADCAST_CLIENT_INFO CTalkBroadcastObj::ClientInfo()
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    SNET_BROADCAST_CLIENT_INFO info{};
    info.handle = Handle();
    PutText(info.serverAddress, m_pending.address.c_str());
    info.port = m_connectedPort;
    PutText(info.logonText, m_pending.logonText.c_str());
    PutText(info.userName, m_pending.user.c_str());
    PutText(info.password, m_pending.password.c_str());
    info.reserved1 = 1;
    info.blockValue = m_blockValue;
    info.audioFormat = m_audioFormat.load();
    return info;
}

// Only a connection the application did not end itself is reported.
void CTalkBroadcastObj::GetCloseMsg()
{
    if (!m_connected.load() || m_open.exchange(0) == 0)
        return;
    SendRecordMessage(m_window, QZMSG_BROADCAST_CLOSE, ClientInfo(), "CTalkBroadcastObj");
}

}  // namespace tarvik
