// CAbstractChannel: the part of every connection that turns the bytes the
// session delivers into whole messages, stores replies for the one request
// waiting on the connection, and hands everything else to its owner object
// or to the connection's own handlers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Tarvik/zelmar/CHTcpSessionParams.h"
#include "Tarvik/transport/ChannelKinds.h"
#include "platform/event.h"
#include "protocol/comm_head.h"

namespace tarvik {

class CAbstractObj;

class CAbstractChannel {
public:
    CAbstractChannel();
    CAbstractChannel(const CAbstractChannel&) = delete;
    CAbstractChannel& operator=(const CAbstractChannel&) = delete;
    virtual ~CAbstractChannel();

    virtual const ZELMAR::CHTcpSessionParams& GetParams() { return m_params; }
    virtual int SendPieces(const std::vector<const void*>& pointers, const std::vector<size_t>& lengths);
    virtual int Send(const void* data, size_t length);
    // Registers where the next reply goes: its 28 header bytes, its payload
    // (at most capacity bytes) and the flag that says a reply came. A reply
    // whose payload does not fit leaves the done flag alone and sets
    // *overflow (when given), so it is never taken for a complete one.
    void PrepareWait(int* doneFlag, uint8_t* headerOut, void* payloadOut, int capacity, bool* overflow = nullptr);
    // Clears the registration; the number of payload bytes stored.
    int EndWait();
    virtual int AddRef() { return -1; }
    virtual bool AddRefIfAlive() { return false; }
    virtual int Release() { return 0; }
    virtual void Close() {}
    virtual std::string GetAddressText() { return std::string(); }
    // A request made on the thread that would have to deliver its reply can
    // only time out; requesters ask this first and give up at once.
    virtual bool OnReceiveThread() { return false; }

    // Centre-server commands arriving on this connection; 1 keeps it.
    virtual int OnCsConnect(const protocol::COMM_HEAD&, const uint8_t*, int) { return 1; }
    virtual int OnCsLogon(const protocol::COMM_HEAD&, const uint8_t*, int) { return 1; }
    virtual int OnCsPreview(const protocol::COMM_HEAD&, const uint8_t*, int) { return 1; }
    virtual int OnCsTalk(const protocol::COMM_HEAD&, const uint8_t*, int) { return 1; }
    virtual int OnCsBroadcast(const protocol::COMM_HEAD&, const uint8_t*, int) { return 1; }
    virtual int OnCsRecSearch(const protocol::COMM_HEAD&, const uint8_t*, int) { return 1; }
    virtual int OnCsRecFile(const protocol::COMM_HEAD&, const uint8_t*, int) { return 1; }

    // Bytes as the session delivered them. 0 consumed, 1 refused because the
    // channel is closing, -1 the connection must be dropped, -2 no buffer.
    int Receive(const uint8_t* data, int length);

    void SetKind(int32_t kind) { m_kind.store(kind); }
    int32_t GetKind() const { return m_kind.load(); }
    bool IsStreaming() const { return m_streaming.load() != 0; }
    void SetStreaming(bool on) { m_streaming.store(on ? 1 : 0); }
    void SetClosing() { m_closing.store(1); }
    bool IsClosing() const { return m_closing.load() != 0; }

    // The owner is kept alive by its connection until the connection's last
    // reference goes; then TakeOwner hands it back.
    void SetOwner(std::shared_ptr<CAbstractObj> owner);
    std::shared_ptr<CAbstractObj> TakeOwner();
    CAbstractObj* Owner() const { return m_owner.load(std::memory_order_acquire); }

    platform::Event& ReplyEvent() { return m_replyEvent; }

protected:
    // Dispatch of one whole message; 1 keeps the connection, 0 drops it.
    int Dispatch(const uint8_t* message, int total);
    // Back to the header phase with nothing collected, for a connection that
    // is used anew.
    void ResetFraming();

    ZELMAR::CHTcpSessionParams m_params;

private:
    int HeaderSize() const;
    uint32_t PayloadLength(const uint8_t* header, int headerSize) const;
    bool IsRawTalk(const uint8_t* header) const;
    int HandleCommand(const protocol::COMM_HEAD& header, const uint8_t* message, const uint8_t* payload, int length);
    int BlockReply(const uint8_t* message, const protocol::COMM_HEAD& header, const uint8_t* payload, int length);
    int PieceReply(const uint8_t* message, const protocol::COMM_HEAD& header, const uint8_t* payload, int length);
    int PacedReply(const uint8_t* message, const uint8_t* payload, int length);
    int ReplyStore(const uint8_t* message, const uint8_t* payload, int length, int doneValue);

    // Reply storage, under the registration lock. *forRequest (when given)
    // says whether a waiting request took the reply: a reply nobody waits
    // for wakes nobody, so that it cannot end the next request early.
    bool CopyToBuf(const uint8_t* header, const uint8_t* payload, int length, int doneValue = 1,
                   bool* forRequest = nullptr);
    bool CopyToBuf2(const uint8_t* header, const uint8_t* payload, int length, int offset);
    void StoreHeaderOnly(const uint8_t* header);

    std::atomic<int32_t> m_kind{CHANNEL_NONE};
    std::atomic<int32_t> m_streaming{0};
    std::atomic<CAbstractObj*> m_owner{nullptr};
    std::shared_ptr<CAbstractObj> m_ownerHold;
    std::mutex m_ownerLock;
    platform::Event m_replyEvent{platform::Event::Reset::manual};
    std::atomic<int32_t> m_closing{0};

    std::recursive_mutex m_registrationLock;
    uint8_t* m_headerOut = nullptr;
    uint8_t* m_payloadOut = nullptr;
    int* m_doneFlag = nullptr;
    bool* m_overflow = nullptr;
    int m_capacity = 0;
    int m_stored = 0;

    std::unique_ptr<uint8_t[]> m_buffer;
    bool m_inPayload = false;
    int m_headerSize = 0;
    int m_collected = 0;  // header and payload bytes of the current message
    uint32_t m_expected = 0;
};

}  // namespace tarvik
