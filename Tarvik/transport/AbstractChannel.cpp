/*
 * Turns the byte stream of a connection into whole messages and keeps replies for the single
 * waiting request. The header size comes from the channel kind and the streaming flag, and the
 * payload length is read from the header. A message that lies whole in one delivery is dispatched
 * in place; a message split across deliveries is gathered in m_buffer. PrepareWait, the CopyToBuf
 * calls and EndWait share the registration under a recursive lock. The owner is held by a shared
 * pointer, with an atomic raw copy that readers load without the lock.
 */
#include "Tarvik/transport/AbstractChannel.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Tarvik/AbstractObj.h"
#include "Tarvik/DiagLog.h"
#include "Tarvik/RecordFields.h"

namespace tarvik {

// If the allocation fails, m_buffer stays null and Receive returns -2 for every delivery.
CAbstractChannel::CAbstractChannel()
    // Left uninitialised: only the pages a connection really uses are ever
    // touched, so a quiet connection costs little of its 1.2 MiB.
    : m_buffer(new (std::nothrow) uint8_t[kReceiveBufferSize])
{
}

CAbstractChannel::~CAbstractChannel() = default;

int CAbstractChannel::SendPieces(const std::vector<const void*>&, const std::vector<size_t>&) { return -1; }
int CAbstractChannel::Send(const void*, size_t) { return -1; }

void CAbstractChannel::SetOwner(std::shared_ptr<CAbstractObj> owner)
{
    std::lock_guard<std::mutex> guard(m_ownerLock);
    // The raw pointer is published before the holding pointer takes over, so Owner() never needs
    // m_ownerLock.
    m_owner.store(owner.get(), std::memory_order_release);
    m_ownerHold = std::move(owner);
}

std::shared_ptr<CAbstractObj> CAbstractChannel::TakeOwner()
{
    std::lock_guard<std::mutex> guard(m_ownerLock);
    // The raw pointer is cleared first. After this, lock-free readers see no owner while the
    // caller takes over the last holding reference.
    m_owner.store(nullptr, std::memory_order_release);
    return std::move(m_ownerHold);
}

void CAbstractChannel::PrepareWait(int* doneFlag, uint8_t* headerOut, void* payloadOut, int capacity,
                                   bool* overflow)
{
    std::lock_guard<std::recursive_mutex> guard(m_registrationLock);
    m_doneFlag = doneFlag;
    m_overflow = overflow;
    if (overflow)
        *overflow = false;
    m_headerOut = headerOut;
    m_payloadOut = static_cast<uint8_t*>(payloadOut);
    // A negative capacity counts as 0, so only empty payloads can then be stored.
    m_capacity = std::max(capacity, 0);
    m_stored = 0;
}

int CAbstractChannel::EndWait()
{
    std::lock_guard<std::recursive_mutex> guard(m_registrationLock);
    // Reads the stored count before clearing it. Storage that arrives after this call finds no
    // target.
    const int stored = m_stored;
    m_doneFlag = nullptr;
    m_overflow = nullptr;
    m_headerOut = nullptr;
    m_payloadOut = nullptr;
    m_capacity = 0;
    m_stored = 0;
    return stored;
}

bool CAbstractChannel::CopyToBuf(const uint8_t* header, const uint8_t* payload, int length, int doneValue,
                                 bool* forRequest)
{
    std::lock_guard<std::recursive_mutex> guard(m_registrationLock);
    if (forRequest)
        *forRequest = m_headerOut != nullptr;
    // A payload that is larger than the capacity, or that has no payload target, fails. For
    // example, with capacity 100 and a 150-byte reply, the header is copied, *overflow is set and
    // the done flag stays as it was.
    if (length > 0 && (!m_payloadOut || m_capacity < length)) {
        DiagLog("CopyToBuf Fail. cmd=%d,bufaddr=%d,recbuffersize=%d,factsize=%d,addr=%s", LoadLe32(header + 4),
                static_cast<int>(reinterpret_cast<intptr_t>(m_payloadOut)), m_capacity, length,
                GetAddressText().c_str());
        // The header still tells the requester what came; the done flag stays
        // clear so that a reply cut short is never read as a whole one.
        if (m_headerOut)
            std::memcpy(m_headerOut, header, protocol::COMM_HEAD_SIZE);
        if (m_overflow)
            *m_overflow = true;
        return false;
    }
    if (!m_headerOut)
        return length <= 0;
    std::memcpy(m_headerOut, header, protocol::COMM_HEAD_SIZE);
    if (m_doneFlag)
        *m_doneFlag = doneValue;
    if (length > 0) {
        std::memcpy(m_payloadOut, payload, static_cast<size_t>(length));
        m_stored = length;
    }
    return true;
}

bool CAbstractChannel::CopyToBuf2(const uint8_t* header, const uint8_t* payload, int length, int offset)
{
    std::lock_guard<std::recursive_mutex> guard(m_registrationLock);
    if (!m_headerOut)
        return false;
    std::memcpy(m_headerOut, header, protocol::COMM_HEAD_SIZE);
    // The end is computed in 64 bits, so offset plus length cannot overflow int. With offset 900,
    // length 200 and capacity 1000, the end is 1100 and the piece fails.
    const int64_t end = static_cast<int64_t>(offset) + std::max(length, 0);
    if (length > 0 && (!m_payloadOut || offset < 0 || end > m_capacity)) {
        DiagLog("CopyToBuf2 Fail.bufaddr=%d,recbuffersize=%d,factsize=%d,addr=%s",
                static_cast<int>(reinterpret_cast<intptr_t>(m_payloadOut)), m_capacity, length,
                GetAddressText().c_str());
        if (m_overflow)
            *m_overflow = true;
        return false;
    }
    if (m_doneFlag)
        *m_doneFlag = 1;
    if (length <= 0)
        return true;
    std::memcpy(m_payloadOut + offset, payload, static_cast<size_t>(length));
    // The stored count becomes the end of this piece, not the total of all pieces stored so far.
    m_stored = static_cast<int>(end);
    return true;
}

void CAbstractChannel::StoreHeaderOnly(const uint8_t* header)
{
    std::lock_guard<std::recursive_mutex> guard(m_registrationLock);
    if (m_headerOut)
        std::memcpy(m_headerOut, header, protocol::COMM_HEAD_SIZE);
    // The done flag is set even when no header target is registered.
    if (m_doneFlag)
        *m_doneFlag = 1;
}

void CAbstractChannel::ResetFraming()
{
    m_inPayload = false;
    m_collected = 0;
    m_expected = 0;
    m_headerSize = 0;
}

int CAbstractChannel::HeaderSize() const
{
    const int32_t kind = GetKind();
    // The larger media header applies only to streaming video or picture channels. Every other
    // channel, and these channels before streaming starts, frame with COMM_HEAD.
    if (IsStreaming() && (kind == CHANNEL_VIDEO || kind == CHANNEL_PICTURE))
        return kMediaHeaderSize;
    return static_cast<int>(protocol::COMM_HEAD_SIZE);
}

bool CAbstractChannel::IsRawTalk(const uint8_t* header) const
{
    if (GetKind() != CHANNEL_TALK)
        return false;
    CAbstractObj* owner = Owner();
    if (!owner || !owner->IsKindOf(ObjClass::Talk) || !owner->TakesRawTalkPackets())
        return false;
    // On a talk channel whose owner takes raw packets, a header without the magic, or with a
    // length at offset 24 above kRawTalkMaxLength, is raw talk data.
    return LoadLe32(header) != protocol::COMM_HEAD_MAGIC || static_cast<uint32_t>(LoadLe32(header + 24)) > kRawTalkMaxLength;
}

uint32_t CAbstractChannel::PayloadLength(const uint8_t* header, int headerSize) const
{
    if (headerSize == kMediaHeaderSize)
        return static_cast<uint32_t>(LoadLe32(header + 28));
    // Raw talk data has no usable length field, so each such message takes the fixed
    // kRawTalkPayload size.
    if (IsRawTalk(header))
        return kRawTalkPayload;
    return static_cast<uint32_t>(LoadLe32(header + 24));
}

int CAbstractChannel::Receive(const uint8_t* data, int length)
{
    if (IsClosing())
        return 1;
    if (!m_buffer)
        return -2;
    int pos = 0;
    while (pos < length) {
        if (!m_inPayload) {
            if (m_collected == 0) {
                // The header size is fixed when a message starts, so a kind or streaming change
                // mid-message does not alter how that message is framed.
                m_headerSize = HeaderSize();
                // A whole message in the delivery is handed over where it
                // lies; only messages split across deliveries are gathered.
                if (length - pos >= m_headerSize) {
                    const uint32_t expected = PayloadLength(data + pos, m_headerSize);
                    // The comparison is unsigned, so a huge or negative-looking length never takes
                    // the fast path and falls through to gathering.
                    if (expected <= static_cast<uint32_t>(length - pos - m_headerSize)) {
                        const int total = m_headerSize + static_cast<int>(expected);
                        const uint8_t* message = data + pos;
                        pos += total;
                        if (Dispatch(message, total) == 0)
                            return -1;
                        continue;
                    }
                }
            }
            const int take = std::min(m_headerSize - m_collected, length - pos);
            std::memcpy(m_buffer.get() + m_collected, data + pos, static_cast<size_t>(take));
            m_collected += take;
            pos += take;
            // A delivery that ends inside a header returns 0. The next delivery resumes the header
            // at m_collected.
            if (m_collected < m_headerSize)
                return 0;
            m_expected = PayloadLength(m_buffer.get(), m_headerSize);
            // A payload that would not fit m_buffer drops the connection. The logged code is the
            // command at offset 4, or -2 for a video media header, -3 for a picture media header,
            // or -4 for raw talk.
            if (m_expected > static_cast<uint32_t>(kReceiveBufferSize - m_headerSize)) {
                int what = LoadLe32(m_buffer.get() + 4);
                if (m_headerSize == kMediaHeaderSize)
                    what = GetKind() == CHANNEL_PICTURE ? -3 : -2;
                else if (IsRawTalk(m_buffer.get()))
                    what = -4;
                DiagLog("数据包(%d)超长,len=%d/%d，断开连接。addr=%s[%s(%d)]", what, static_cast<int>(m_expected),
                        m_headerSize, GetAddressText().c_str(), TV_WHERE);
                ResetFraming();
                return -1;
            }
            m_inPayload = true;
        }
        const int total = m_headerSize + static_cast<int>(m_expected);
        const int take = std::min(total - m_collected, length - pos);
        std::memcpy(m_buffer.get() + m_collected, data + pos, static_cast<size_t>(take));
        m_collected += take;
        pos += take;
        if (m_collected < total)
            return 0;
        // Framing is reset before dispatch, so the channel is already back in the header phase
        // whatever Dispatch does. The buffer's bytes stay intact for that call.
        ResetFraming();
        if (Dispatch(m_buffer.get(), total) == 0)
            return -1;
    }
    return 0;
}

}  // namespace tarvik
