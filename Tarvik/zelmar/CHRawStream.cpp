/*
 * Moves the bytes of one connected TCP socket. SendPieces copies a message's pieces through a
 * pooled block: Gather decides where each block ends, and the lambda writes every full block with
 * WriteAll while the send lock is held. ReceiveStep reads into a buffer allocated on first use and
 * gives the caller one delivery per step. Until Attach, and after MarkClosed or Detach, non-empty
 * sends and every receive return the closed code given at construction.
 */
#include "Tarvik/zelmar/CHRawStream.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "Tarvik/zelmar/CHMutexAutoLock.h"
#include "Tarvik/zelmar/ErrorCodes.h"
#include "platform/socket.h"

namespace ZELMAR {

int CHRawStream::PrepareSendLock(bool lockSends, bool useCriticalSection)
{
    m_lockSends.store(lockSends, std::memory_order_relaxed);
    // When sends are not locked, the send lock is left as it is; Detach still tries it, and an
    // uncreated lock simply leaves the guard unlocked.
    return lockSends ? m_sendLock.CreateOrChangeKind(useCriticalSection) : 0;
}

void CHRawStream::Attach(int fd, int sendTimeoutMs)
{
    // 0 means no limit to the socket; a zero time-out means "only if there
    // is room right now", which the shortest limit comes closest to.
    platform::set_send_timeout(fd, sendTimeoutMs < 0 ? 0 : std::max(sendTimeoutMs, 1));
    m_socket.store(fd, std::memory_order_release);
    m_open.store(true, std::memory_order_release);
}

void CHRawStream::Detach()
{
    // Cleared first, so a send that checks IsOpen between its pieces stops with the closed code
    // instead of writing on.
    m_open.store(false, std::memory_order_release);
    int fd = m_socket.load(std::memory_order_acquire);
    if (fd < 0)
        return;
    ::shutdown(fd, SHUT_RDWR);
    CHMutexAutoLock guard(&m_sendLock);
    guard.Lock();
    // The exchange leaves -1 behind, so a second Detach, such as the one in the destructor, finds
    // nothing to close.
    fd = m_socket.exchange(-1, std::memory_order_acq_rel);
    if (fd >= 0)
        ::close(fd);
}

int CHRawStream::WriteAll(int fd, const char* data, size_t length)
{
    // A longer piece is refused before anything is written; Gather never passes more than
    // kMaxPiece bytes.
    if (length > CHSendBlock::kMaxPiece)
        return ERR_TOO_LONG;
    while (length > 0) {
        // A blocking send keeps filling the socket as the peer drains it; the
        // socket's send time-out bounds every wait for room.
        ssize_t sent = platform::send_some(fd, data, length);
        if (sent > 0) {
            data += sent;
            length -= static_cast<size_t>(sent);
            continue;
        }
        // A send that returns 0, or fails with any other errno, counts as a broken connection.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return ERR_SEND_TIMEOUT;
        return ERR_IO;
    }
    return 0;
}

int CHRawStream::Gather(const std::vector<const void*>& pointers, const std::vector<size_t>& lengths, char* block,
                        const WritePiece& write)
{
    // Example: pieces of 70000 and 100 bytes give two writes, first 65535 bytes, then the
    // remaining 4465 together with the 100.
    const size_t count = std::min(pointers.size(), lengths.size());
    size_t fill = 0;
    for (size_t i = 0; i < count; ++i) {
        const char* piece = static_cast<const char*>(pointers[i]);
        size_t left = lengths[i];
        // A null pointer is allowed only with length 0. Blocks already written stay sent when this
        // error returns.
        if (left > 0 && !piece)
            return ERR_NULL_OBJECT;
        while (left > 0) {
            const size_t take = std::min(left, CHSendBlock::kMaxPiece - fill);
            std::memcpy(block + fill, piece, take);
            fill += take;
            piece += take;
            left -= take;
            if (fill == CHSendBlock::kMaxPiece) {
                if (int rc = write(block, fill))
                    return rc;
                fill = 0;
            }
        }
    }
    return fill ? write(block, fill) : 0;
}

int CHRawStream::SendPieces(const std::vector<const void*>& pointers, const std::vector<size_t>& lengths,
                            CHPool<CHSendBlock>* pool)
{
    // Summed only so that an empty message returns 0 without taking a block or the lock.
    size_t total = 0;
    for (size_t i = 0; i < std::min(pointers.size(), lengths.size()); ++i)
        total += lengths[i];
    if (total == 0)
        return 0;
    CHSendBlock* block = pool ? pool->Get() : nullptr;
    if (!block)
        block = new (std::nothrow) CHSendBlock;
    if (!block)
        return ERR_NO_MEMORY;
    int rc;
    {
        // The lock is held across the whole Gather, so every block of this message goes out before
        // another sender's first block.
        CHMutexAutoLock guard(m_lockSends.load(std::memory_order_relaxed) ? &m_sendLock : nullptr);
        guard.Lock();
        rc = Gather(pointers, lengths, block->data, [&](const char* data, size_t length) {
            block->fill = static_cast<uint32_t>(length);
            // Checked before every block, so a Detach during a long message ends it at a block
            // boundary.
            if (!IsOpen())
                return m_closedCode;
            return WriteAll(GetSocket(), data, length);
        });
    }
    // An uncreated pool refuses the block, so it is freed here rather than lost.
    if (!pool || pool->Put(block) != 0)
        delete block;
    return rc;
}

int CHRawStream::ReceiveStep(int waitMs, bool deliverOnLoss, const Deliver& deliver, bool deliverOnDrain)
{
    if (!IsOpen())
        return m_closedCode;
    // Allocated on the first receive only, and kept for later steps.
    if (!m_receiveBuffer) {
        m_receiveBuffer.reset(new (std::nothrow) char[kReceiveBufferSize]);
        if (!m_receiveBuffer)
            return ERR_NO_MEMORY;
    }
    using Clock = std::chrono::steady_clock;
    const int fd = GetSocket();
    char* const buffer = m_receiveBuffer.get();
    size_t gathered = 0;
    // Set when the first bytes of this step arrive; it bounds the whole step to waitMs from that
    // moment.
    Clock::time_point deadline{};
    int wait = waitMs;
    // An idle connection costs one wait per step; once bytes flow, what the
    // socket holds is taken first and the wait comes only when it is empty.
    bool waitFirst = true;
    for (;;) {
        if (waitFirst) {
            int ready = platform::wait_readable(fd, wait);
            if (ready < 0)
                return ERR_SELECT;
            // A quiet line for the full wait ends the step: it delivers what was gathered, or
            // returns 0 when nothing came.
            if (ready == 0)
                return gathered ? deliver(buffer, static_cast<int>(gathered)) : 0;
        }
        // Non-blocking, so a wait_readable result that no longer holds cannot block the step;
        // EAGAIN sends the loop back to waiting.
        ssize_t got = platform::recv_some(fd, buffer + gathered, kReceiveBufferSize - gathered, MSG_DONTWAIT);
        waitFirst = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (waitFirst && deliverOnDrain && gathered)
            return deliver(buffer, static_cast<int>(gathered));
        // The socket is empty for now, so the loop waits again using the current wait value.
        if (waitFirst)
            continue;
        // A result of 0 means the peer closed the connection; either case ends the step with
        // ERR_IO.
        if (got <= 0) {
            if (deliverOnLoss && gathered)
                deliver(buffer, static_cast<int>(gathered));
            return ERR_IO;
        }
        if (gathered == 0)
            deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        gathered += static_cast<size_t>(got);
        // A full buffer is delivered at once, because the next recv would have no room.
        if (gathered == kReceiveBufferSize)
            return deliver(buffer, static_cast<int>(gathered));
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return deliver(buffer, static_cast<int>(gathered));
        // Example: with waitMs 100, first bytes at 0 ms and more at 70 ms, the next wait is 30 ms,
        // so at most about 100 ms pass before delivery.
        wait = static_cast<int>(std::min<long long>(left, waitMs));
    }
}

}  // namespace ZELMAR
