/*
 * Runs one request and its reply on a channel: reset the reply event, register where the reply
 * goes, send, and wait with a short spin before sleeping. UnrepliedResult turns an outcome without
 * a reply into a result code, and EncodeHeader gives a header's wire bytes.
 */
#include "Tarvik/RequestReply.h"

#include <chrono>
#include <thread>

#include "Tarvik.h"
#include "Tarvik/transport/AbstractChannel.h"

namespace tarvik {

namespace {

// A reply over loopback or a LAN often comes back within tens of
// microseconds; looking for it that long before going to sleep saves the
// wake-up of a sleeping caller, which costs about as much as the exchange.
bool AwaitReply(platform::Event& reply, int waitMs)
{
    // This polls for 50 microseconds, yielding between looks, before the blocking wait with the
    // full wait time.
    constexpr auto kLookFor = std::chrono::microseconds(50);
    const auto until = std::chrono::steady_clock::now() + kLookFor;
    do {
        if (reply.is_set())
            return reply.wait(0);
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < until);
    return reply.wait(waitMs < 0 ? -1 : waitMs);
}

}  // namespace

ExchangeOutcome RunExchange(CAbstractChannel& channel, const std::vector<const void*>& pieces,
                            const std::vector<size_t>& lengths, void* payloadOut, int capacity, int waitMs,
                            Exchange* exchange)
{
    // Waiting here would block the very thread that stores the reply, so this returns at once,
    // before anything is sent.
    if (channel.OnReceiveThread())
        return ExchangeOutcome::TimedOut;
    // The reset comes before registering and sending, so a set left over from an earlier exchange
    // cannot end this wait.
    channel.ReplyEvent().reset();
    channel.PrepareWait(&exchange->done, exchange->header, payloadOut, capacity, &exchange->overflow);
    const int sent = pieces.size() == 1 ? channel.Send(pieces[0], lengths[0]) : channel.SendPieces(pieces, lengths);
    if (sent != 0) {
        exchange->stored = channel.EndWait();
        channel.ReplyEvent().set();
        exchange->sendResult = sent;
        return ExchangeOutcome::SendFailed;
    }
    const bool signalled = AwaitReply(channel.ReplyEvent(), waitMs);
    exchange->stored = channel.EndWait();
    if (!signalled)
        return ExchangeOutcome::TimedOut;
    // A signalled event with done still 0 means the connection ended without storing a reply.
    return exchange->done == 0 ? ExchangeOutcome::Lost : ExchangeOutcome::Replied;
}

int UnrepliedResult(ExchangeOutcome outcome, int sendFailed)
{
    switch (outcome) {
    case ExchangeOutcome::SendFailed:
        return sendFailed;
    case ExchangeOutcome::TimedOut:
        return SNET_RET_TIMEOUT;
    case ExchangeOutcome::Lost:
        return SNET_RET_CONNECTION_LOST;
    case ExchangeOutcome::Replied:
        break;
    }
    return SNET_RET_OK;
}

std::vector<uint8_t> EncodeHeader(const protocol::COMM_HEAD& header)
{
    std::vector<uint8_t> bytes(protocol::COMM_HEAD_SIZE);
    protocol::encode_comm_head(header, bytes.data());
    return bytes;
}

}  // namespace tarvik
