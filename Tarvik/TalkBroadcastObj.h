// CTalkBroadcastObj: one server that receives the broadcast audio. Its
// connection is made on a thread of its own, so adding a client never waits
// for the server; a client whose connection failed or was lost stays in the
// broadcast list and is connected again when it is added again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Tarvik.h"
#include "Tarvik/AbstractObj.h"
#include "Tarvik/TalkAudio.h"

namespace tarvik {

struct BroadcastTarget {
    std::string address;
    int32_t port = 0;
    std::string logonText;
    std::string user;
    std::string password;
};

class CTalkBroadcastObj : public CAbstractObj {
public:
    explicit CTalkBroadcastObj(SNET_HWND window);
    ~CTalkBroadcastObj() override;

    bool IsKindOf(ObjClass cls) const override { return cls == ObjClass::TalkBroadcast; }
    void GetCloseMsg() override;

    // Whether the last successful connection was made to this server: its
    // address text, port, and the server's own name given as logon text.
    bool ConnectedTo(const char* address, int32_t port, const char* logonText);
    // Stores the target and starts a connecting thread unless one still
    // runs.
    void ConnectInBackground(const BroadcastTarget& target);
    // A client the centre server made on a device's back-connection: already
    // connected, with the device's talk block from its registration.
    void OpenFromCentre(const BroadcastTarget& target, const uint8_t* block);
    // 1 when the client has no connection, else 0 after telling the server
    // and disconnecting.
    int Stop();
    // 0 when the audio left, 1 without a connection, 103 when the send
    // failed.
    int SendAudio(const void* data, int32_t length);
    int32_t AudioFormat() const { return m_audioFormat.load(); }
    SNET_BROADCAST_CLIENT_INFO ClientInfo();

private:
    // Holds the object until the thread ends.
    void ConnectThread(std::shared_ptr<CTalkBroadcastObj> hold);
    int Connect(const BroadcastTarget& target);
    void ReleaseThread();
    // The connection record and the device block of a made connection.
    void KeepConnection(const BroadcastTarget& target, const uint8_t* block);

    SNET_HWND m_window;
    std::mutex m_dataLock;  // the fields up to the thread
    BroadcastTarget m_pending;
    std::string m_connectedAddress;  // the connection record's key fields
    std::string m_connectedName;
    int32_t m_connectedPort = 0;
    uint8_t m_block[kTalkBlockSize] = {};
    int32_t m_blockValue = 0;
    std::atomic<int32_t> m_audioFormat{0};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_connecting{false};
    std::thread m_thread;  // under m_threadLock
    std::mutex m_threadLock;
};

}  // namespace tarvik
