#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "Tarvik/zelmar/CHMutex.h"
#include "Tarvik/zelmar/CHPool.h"
#include "Tarvik/zelmar/CHSendBlock.h"

namespace ZELMAR {

// The socket half shared by accepted and outgoing TCP connections: gathers
// received bytes into deliveries and writes whole messages under a send lock,
// so that pieces of different messages never interleave on the wire.
class CHRawStream {
public:
    static constexpr size_t kReceiveBufferSize = 65535;
    using Deliver = std::function<int(const char* data, int length)>;
    using WritePiece = std::function<int(const char* data, size_t length)>;

    // closedCode is what sends and receives report while no socket is attached.
    explicit CHRawStream(int closedCode) : m_closedCode(closedCode) {}
    CHRawStream(const CHRawStream&) = delete;
    CHRawStream& operator=(const CHRawStream&) = delete;
    ~CHRawStream() { Detach(); }

    // lockSends: take the send lock around every send (threaded sessions).
    int PrepareSendLock(bool lockSends, bool useCriticalSection);
    // Takes the connected socket (blocking) and limits every wait of a send
    // for room to sendTimeoutMs (-1: no limit).
    void Attach(int fd, int sendTimeoutMs);
    // Refuses further sends and receives; the socket stays until Detach.
    void MarkClosed() { m_open.store(false, std::memory_order_release); }
    // Wakes a sender blocked on the socket, then closes it under the send lock
    // so that no send can reach a descriptor number the system hands out anew.
    void Detach();

    bool IsOpen() const { return m_open.load(std::memory_order_acquire); }
    int GetSocket() const { return m_socket.load(std::memory_order_acquire); }

    int SendPieces(const std::vector<const void*>& pointers, const std::vector<size_t>& lengths,
                   CHPool<CHSendBlock>* pool);

    // Gathers bytes until the line has been quiet for waitMs, the buffer holds
    // 65535 bytes, or waitMs has passed since the first byte of this step, then
    // delivers them. The last bound keeps a slow trickle from holding the step
    // (and a stop request) indefinitely. With deliverOnLoss, bytes gathered
    // before the peer closed are delivered before ERR_IO is reported. With
    // deliverOnDrain, bytes are delivered as soon as the socket holds no
    // more, for owners that frame messages themselves and must not wait a
    // quiet line out before a reply is seen.
    int ReceiveStep(int waitMs, bool deliverOnLoss, const Deliver& deliver, bool deliverOnDrain = false);

    // Packs the pieces (the shorter list counts) into block and calls write for
    // every full 65535 bytes and for the rest; stops at the first failure.
    static int Gather(const std::vector<const void*>& pointers, const std::vector<size_t>& lengths, char* block,
                      const WritePiece& write);
    // Writes one piece completely; ERR_SEND_TIMEOUT when the socket's send
    // time-out passed without room for a single byte.
    static int WriteAll(int fd, const char* data, size_t length);

private:
    const int m_closedCode;
    std::atomic<int> m_socket{-1};
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_lockSends{true};
    CHMutex m_sendLock;
    std::unique_ptr<char[]> m_receiveBuffer;  // on first use: idle connections stay small
};

}  // namespace ZELMAR
