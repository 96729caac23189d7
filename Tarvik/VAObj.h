// CVAObj: a live channel over TCP. Its connection carries the opening request
// and then the server's media packets, which become whole frames (and audio
// packets) for the application's data callback. The UDP and multicast
// channels derive from it and differ only in how they open, close and take
// their packets.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Tarvik.h"
#include "Tarvik/AbstractObj.h"
#include "Tarvik/MediaAssembler.h"
#include "Tarvik/NotifySwitch.h"
#include "Tarvik/OpenRequest.h"
#include "platform/event.h"
#include "protocol/comm_head.h"

namespace tarvik {

class CAbstractChannel;

inline constexpr int kChannelBlockSize = 284;

struct ChannelArguments {
    const char* address = nullptr;
    int32_t port = 0;
    const char* logonText = nullptr;
    const char* user = nullptr;
    const char* password = nullptr;
    SNET_CLIENT_INFO client{};
    SNET_HWND window = nullptr;
};

class CVAObj : public CAbstractObj {
public:
    CVAObj();
    ~CVAObj() override;

    bool IsKindOf(ObjClass cls) const override { return cls == ObjClass::VA; }
    void GetCloseMsg() override;
    void SetNotify(int on) override;
    int GetNotify() override;
    int OnStreamData(const uint8_t* message, int total) override;

    // The whole open once the arguments were checked and the object
    // registered. 0 or a result code; on failure the connection is gone.
    int OpenChannel(const std::shared_ptr<CVAObj>& self, const ChannelArguments& args);
    // A channel the centre server made for a device: opened with what the
    // device registered and what the request gave, nothing exchanged.
    void OpenFromCentre(const ChannelArguments& args, const uint8_t* block);
    // The kind-specific part of it.
    virtual int Open(const std::shared_ptr<CVAObj>& self, const ChannelArguments& args);
    virtual void CloseChannel();
    // One media packet under the notification lock; 1 keeps the connection.
    virtual int OnMediaPacket(const uint8_t* packet, int total);

    SNET_CHANNEL_INFO Info();
    int32_t VideoFormat() const { return m_videoFormat.load(); }
    int32_t AudioFormat() const { return m_audioFormat.load(); }

protected:
    // Asks with scrambled credentials, then once more plain when they were
    // refused; exchange(scrambled) returns one answer's result.
    template <class Exchange>
    static int OpenWithRetry(Exchange&& exchange)
    {
        constexpr int32_t kRefusedCredentials = 2;
        int result = exchange(true);
        if (result == kRefusedCredentials)
            result = exchange(false);
        return result == kRefusedCredentials ? SNET_RET_REFUSED : result;
    }
    // The success steps every transport shares.
    void Accept(const ChannelArguments& args, const uint8_t* block, int32_t param1, int32_t param2,
                int32_t param3);
    void DeliverMedia(MediaAssembler::Kind kind, const uint8_t* data, int length);
    int ChannelNumber() const { return m_channelNo; }
    void RememberArguments(const ChannelArguments& args);

    NotifySwitch& Notify() { return m_notify; }

    MediaAssembler m_assembler;
    int m_channelNo = 0;

private:
    std::atomic<int32_t> m_videoFormat{SNET_FORMAT_UNKNOWN};
    std::atomic<int32_t> m_audioFormat{SNET_FORMAT_UNKNOWN};
    SNET_MEDIA_DESC m_media{};  // read by the callback while open

    std::mutex m_infoLock;
    SNET_CHANNEL_INFO m_info{};
    uint8_t m_deviceBlock[kChannelBlockSize] = {};
    int32_t m_openParam3 = 0;
    SNET_HWND m_window = nullptr;
    int32_t m_streamSelector = 0;

    // Packets are handled under it, so that once notifications are switched
    // off no callback is still running (unless it is the caller's own).
    NotifySwitch m_notify;
    // A server starts streaming right after its open reply, while the
    // opening thread still fills in the channel: the receive thread holds
    // those first packets until the open has finished instead of dropping
    // them, so the first key frame is not lost.
    std::atomic<bool> m_opening{false};
    platform::Event m_openDone{platform::Event::Reset::manual};
};

}  // namespace tarvik
