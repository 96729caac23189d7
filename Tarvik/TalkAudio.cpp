/*
 * Builds a talk-data header that carries only the audio length, then hands header and audio to the
 * channel as two pieces of one send.
 */
#include "Tarvik/TalkAudio.h"

#include "Tarvik/RequestReply.h"
#include "Tarvik/transport/AbstractChannel.h"
#include "Tarvik/transport/ChannelKinds.h"

namespace tarvik {

int SendAudioMessage(CAbstractChannel& channel, const void* data, int32_t length)
{
    protocol::COMM_HEAD head;
    head.command = CMD_TALK_DATA;
    head.length = length;
    const std::vector<uint8_t> header = EncodeHeader(head);
    return channel.SendPieces({header.data(), data}, {header.size(), static_cast<size_t>(length)});
}

}  // namespace tarvik
