// CAbstractObj: the base of every SDK object behind a handle. An object owns
// one connection (its channel); the connection points back to the object as
// its owner and hands it the messages that belong to it. The hand-over
// points are virtual here so that the transport needs to know no object
// class: the dispatch asks IsKindOf before each hand-over and an object of
// another class simply does not get the message.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Tarvik.h"
#include "protocol/comm_head.h"

namespace tarvik {

class CAbstractChannel;

// The classes a handle may name; a derived class answers for its bases too.
enum class ObjClass {
    Logon,
    VA,
    VAUdp,
    VAMulti,
    Talk,
    TalkBroadcast,
    Picture,
    RecSearch,
    RecFile,
    ViewPush,
    Device,
};

class CAbstractObj : public std::enable_shared_from_this<CAbstractObj> {
public:
    CAbstractObj();
    CAbstractObj(const CAbstractObj&) = delete;
    CAbstractObj& operator=(const CAbstractObj&) = delete;
    virtual ~CAbstractObj();

    virtual bool IsKindOf(ObjClass cls) const = 0;

    // Tells the application that the connection was lost while the object
    // was open; nothing in the base.
    virtual void GetCloseMsg() {}
    virtual void SetNotify(int /*on*/) {}
    virtual int GetNotify() { return 0; }
    // Whether a released object waits in the closed-object list.
    virtual int NeedRecycle() { return 1; }
    virtual void SetContext(void* context) { m_context.store(context); }
    virtual void* GetContext() { return m_context.load(); }
    // Runs on the connection's receive thread after received data, and when
    // the delay SessionHookDelayMs gave has passed; an object with timed
    // work there says when it is due (-1: none, as in the base).
    virtual void OnSessionHook() {}
    virtual int SessionHookDelayMs() { return -1; }

    // Hand-over points of the dispatch, one per owner class. Each returns 1
    // to keep the connection and 0 to drop it.
    virtual int OnEvent(const protocol::COMM_HEAD& /*header*/, const uint8_t* /*body*/, int /*length*/) { return 1; }
    virtual int OnStreamData(const uint8_t* /*message*/, int /*total*/) { return 1; }
    virtual int OnPictureData(const uint8_t* /*message*/, int /*total*/) { return 1; }
    virtual int OnTalkAudio(const uint8_t* /*message*/, int /*total*/) { return 1; }
    virtual int OnFileData(const uint8_t* /*message*/, int /*total*/, int /*flag*/) { return 1; }
    // A talk object whose audio kind lies outside 17 to 79 also takes raw
    // packets that carry no valid header.
    virtual bool TakesRawTalkPackets() const { return false; }
    // Record searches hold the receive thread between result batches,
    // until the consumer has taken the one just stored.
    virtual void ResetPacing() {}
    virtual void WaitPacing() {}

    SNET_HANDLE Handle() { return static_cast<void*>(this); }

    // The connection with a reference taken, or null when there is none or
    // it is being released; give it back with Release.
    CAbstractChannel* AcquireChannel();
    CAbstractChannel* Channel() const { return m_channel.load(); }
    void AttachChannel(CAbstractChannel* channel);
    // Called by the connection when its last reference goes.
    void DetachChannel();
    // Ends the object at the application's request: no longer open, no close
    // message, and its connection closed.
    void CloseQuietly();

    int32_t m_objectId = -1;
    std::atomic<int32_t> m_valid{1};
    std::atomic<int32_t> m_open{0};
    // Serialises the requests on this object.
    std::recursive_mutex m_objectLock;

private:
    std::atomic<CAbstractChannel*> m_channel{nullptr};
    // Guards taking a reference against the connection's last release.
    std::mutex m_channelLock;
    std::atomic<void*> m_context{nullptr};
};

// Holds a reference on an object's connection for one export call.
class ChannelRef {
public:
    explicit ChannelRef(CAbstractObj& obj);
    ~ChannelRef();
    ChannelRef(const ChannelRef&) = delete;
    ChannelRef& operator=(const ChannelRef&) = delete;
    CAbstractChannel* get() const { return m_channel; }
    explicit operator bool() const { return m_channel != nullptr; }

private:
    CAbstractChannel* m_channel;
};

}  // namespace tarvik
