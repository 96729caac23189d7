// CDeviceObj: the record of one device that connected in to the centre
// server and registered on its main connection. It keeps what the device
// told about itself, the service objects made on its back-connections, and
// the events that wake a service request when its back-connection came or
// the device went offline.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Tarvik.h"
#include "Tarvik/AbstractObj.h"

namespace tarvik {

inline constexpr int kCsChannels = 64;
inline constexpr int kCsFileSlots = 128;
inline constexpr int kCsDescriptorSize = 152;
inline constexpr int kCsBlockSize = 284;
inline constexpr int kCsOpenRequestSize = 20;

// The wait event of each service; live channel n waits on kWaitChannel + n.
enum CsWait : int {
    kWaitLogon = 0,
    kWaitTalk,
    kWaitBroadcast,
    kWaitRecSearch,
    kWaitRecFile,
    kWaitChannel,
    kWaitCount = kWaitChannel + kCsChannels,
};

// One attached service object and the lock that guards the slot.
class CsSlot {
public:
    std::shared_ptr<CAbstractObj> Get();
    // Fills an empty slot; false when it already holds an object.
    bool Attach(const std::shared_ptr<CAbstractObj>& obj);
    // Empties the slot if it holds obj (or anything, for null); what it held.
    std::shared_ptr<CAbstractObj> Detach(const CAbstractObj* obj = nullptr);
    std::recursive_mutex& Lock() { return m_lock; }

private:
    std::recursive_mutex m_lock;
    std::shared_ptr<CAbstractObj> m_obj;
};

class CDeviceObj : public CAbstractObj {
public:
    CDeviceObj();
    ~CDeviceObj() override;

    bool IsKindOf(ObjClass cls) const override { return cls == ObjClass::Device; }
    // A device record has no handle: nothing would ever look for it in the
    // closed-object list, where it would only push out objects that have one.
    int NeedRecycle() override { return 0; }

    // The wait events: manual-reset, one per service, plus the offline event
    // that ends every wait.
    void ResetWait(int wait);
    void SetWait(int wait);
    void SetOffline();
    bool IsOffline();
    // True when the service's event came within timeoutMs; false on time-out
    // or when the device went offline first.
    bool WaitService(int wait, int timeoutMs);

    // Empties every slot; the objects they held.
    std::vector<std::shared_ptr<CAbstractObj>> DetachAll();
    // Empties the slot that holds obj, whichever it is.
    void Detach(const CAbstractObj* obj);

    // Registration data, written once before the device is registered.
    int32_t m_deviceId = 0;
    int32_t m_family = 4;
    std::array<std::array<uint8_t, kCsBlockSize>, 2> m_blocks{};
    std::array<uint8_t, kCsDescriptorSize> m_descriptor{};
    uint32_t m_ipv4 = 0;  // network order
    int32_t m_port = 0;
    int32_t m_param3 = 0;
    struct Texts {
        std::string logonText;
        std::string userName;
        std::string password;
    };
    // The registration's texts decoded with the older and the newer key.
    std::array<Texts, 2> m_texts;
    // The form the user check accepted (the newer one without a check); the
    // texts the device's objects and its offline report carry.
    std::atomic<int> m_acceptedForm{kNewerForm};
    static constexpr int kOlderForm = 0;
    static constexpr int kNewerForm = 1;
    const Texts& AcceptedTexts() const { return m_texts[m_acceptedForm.load()]; }
    std::atomic<bool> m_registered{false};

    // The device information block as kept for the module's family.
    const uint8_t* Block() const { return m_blocks[m_family == 6 ? 0 : 1].data(); }
    int32_t DeviceType() const;

    // What a live channel request left for its back-connection, under
    // m_channelLock: the request as given, and for UDP the object waiting to
    // be filled and whether the device answered for it.
    struct ChannelRequest {
        SNET_CLIENT_INFO client{};
        bool pending = false;
        bool answered = false;
        std::shared_ptr<CAbstractObj> udp;
    };
    std::mutex m_channelLock;
    std::array<std::array<ChannelRequest, 2>, kCsChannels> m_channelRequests;
    CsSlot& ChannelSlot(int channel, bool sub) { return sub ? m_subStreams[channel] : m_mainStreams[channel]; }

    // Service slots.
    CsSlot m_logon;
    CsSlot m_talk;
    CsSlot m_broadcast;
    CsSlot m_recSearch;
    std::array<CsSlot, kCsFileSlots> m_files;
    // The file slot the running SNET_CS_OpenFile keeps for its
    // back-connection, -1 for none. Set and cleared under the server's file
    // lock; read by the back-connection's handler, which cannot take it.
    std::atomic<int> m_reservedFile{-1};
    // Keeps the first empty file slot for the back-connection; false when
    // every one is in use.
    bool ReserveFileSlot();
    // The kept slot, or null.
    CsSlot* ReservedFileSlot();
    std::array<CsSlot, kCsChannels> m_mainStreams;
    std::array<CsSlot, kCsChannels> m_subStreams;

    // One request per service at a time: a second waits for the first rather
    // than resetting the event the first is waiting on.
    std::array<std::mutex, kWaitCount> m_requestLocks;

    // What the last requests gave, for the back-connection handlers.
    std::atomic<void*> m_logonUserValue{nullptr};
    std::atomic<SNET_TALK_CALLBACK> m_talkCallback{nullptr};
    std::atomic<void*> m_talkUser{nullptr};

private:
    std::mutex m_waitLock;
    std::condition_variable m_waitChanged;
    std::array<bool, kWaitCount> m_waitSet{};
    bool m_offline = false;
};

}  // namespace tarvik
