// CTalkObj: two-way audio with one server. The server's audio reaches the
// application's callback on the connection's receive thread; the
// application's audio leaves with SendAudio.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Tarvik.h"
#include "Tarvik/AbstractObj.h"
#include "Tarvik/NotifySwitch.h"
#include "Tarvik/TalkAudio.h"

namespace tarvik {

struct TalkArguments {
    const char* address = nullptr;
    int32_t port = 0;
    const char* logonText = nullptr;
    const char* user = nullptr;
    const char* password = nullptr;
    SNET_TALK_CALLBACK callback = nullptr;
    void* callbackUser = nullptr;
    SNET_HWND window = nullptr;
};

class CTalkObj : public CAbstractObj {
public:
    CTalkObj();
    ~CTalkObj() override;

    bool IsKindOf(ObjClass cls) const override { return cls == ObjClass::Talk; }
    void GetCloseMsg() override;
    void SetNotify(int on) override { m_notify.Set(on); }
    int GetNotify() override { return m_notify.Get(); }
    int OnTalkAudio(const uint8_t* message, int total) override;
    // Servers whose audio kind lies outside 17 to 79 send their audio as
    // bare blocks without a valid header.
    bool TakesRawTalkPackets() const override;

    // Connects, opens the talk with the credentials scrambled and then plain,
    // fills the information record. 0 or a result code.
    int Open(const std::shared_ptr<CTalkObj>& self, const TalkArguments& args);
    // A talk the centre server made on a device's back-connection: the
    // device's talk block came with its registration.
    void OpenFromCentre(const TalkArguments& args, const uint8_t* block);
    // Ends the talk without a close message.
    void Stop();
    int SendAudio(const void* data, int32_t length);
    SNET_TALK_INFO Info();

    // Where the audio goes; set before the open, or by whoever creates a
    // talk object for a device that connected in.
    void SetCallback(SNET_TALK_CALLBACK callback, void* user);

private:
    void FillInfo(const TalkArguments& args);

    SNET_HWND m_window = nullptr;
    std::atomic<SNET_TALK_CALLBACK> m_callback{nullptr};
    std::mutex m_infoLock;  // the record and the block
    SNET_TALK_INFO m_info{};
    uint8_t m_block[kTalkBlockSize] = {};
    std::atomic<void*> m_callbackUser{nullptr};
    std::atomic<int32_t> m_audioType{0};
    NotifySwitch m_notify;
};

}  // namespace tarvik
