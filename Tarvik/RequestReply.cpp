#include "Tarvik/RequestReply.h"

#include "Tarvik/transport/AbstractChannel.h"

namespace tarvik {

ExchangeOutcome RunExchange(CAbstractChannel& channel, const std::vector<const void*>& pieces,
                            const std::vector<size_t>& lengths, void* payloadOut, int capacity, int waitMs,
                            Exchange* exchange)
{
    if (channel.OnReceiveThread())
        return ExchangeOutcome::TimedOut;
    channel.ReplyEvent().reset();
    channel.PrepareWait(&exchange->done, exchange->header, payloadOut, capacity, &exchange->overflow);
    const int sent = pieces.size() == 1 ? channel.Send(pieces[0], lengths[0]) : channel.SendPieces(pieces, lengths);
    if (sent != 0) {
        exchange->stored = channel.EndWait();
        channel.ReplyEvent().set();
        exchange->sendResult = sent;
        return ExchangeOutcome::SendFailed;
    }
    const bool signalled = channel.ReplyEvent().wait(waitMs < 0 ? -1 : waitMs);
    exchange->stored = channel.EndWait();
    if (!signalled)
        return ExchangeOutcome::TimedOut;
    return exchange->done == 0 ? ExchangeOutcome::Lost : ExchangeOutcome::Replied;
}

std::vector<uint8_t> EncodeHeader(const protocol::COMM_HEAD& header)
{
    std::vector<uint8_t> bytes(protocol::COMM_HEAD_SIZE);
    protocol::encode_comm_head(header, bytes.data());
    return bytes;
}

}  // namespace tarvik
