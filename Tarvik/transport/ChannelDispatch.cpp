// The dispatch of whole messages: media and raw talk packets to their
// owners, replies to the waiting request, and every command below 1000 by
// the command table.
#include <cstring>

#include "Tarvik/AbstractObj.h"
#include "Tarvik/DiagLog.h"
#include "Tarvik/transport/AbstractChannel.h"

namespace tarvik {

namespace {
// Writes v little-endian, so 1 becomes the bytes 01 00 00 00.
void StoreInt(uint8_t* p, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}
// Byte offset of the result field within an encoded header, rewritten when a failure is stored.
constexpr int kResultOffset = 20;
}  // namespace

// Returns 0 to end the connection and 1 to keep it. Once a picture or video channel is streaming,
// whole buffers go to the owner without header checks; otherwise the header is decoded, and
// commands of 1000 and above take the parameter-reply paths before the command table.
int CAbstractChannel::Dispatch(const uint8_t* message, int total)
{
    const int32_t kind = GetKind();
    CAbstractObj* owner = Owner();
    if (IsStreaming() && kind == CHANNEL_PICTURE) {
        if (owner && owner->IsKindOf(ObjClass::Picture))
            return owner->OnPictureData(message, total);
        DiagLog("缺少抓图对象,断开连接,addr=%s[%s(%d)]", GetAddressText().c_str(), TV_WHERE);
        return 0;
    }
    if (IsStreaming() && kind == CHANNEL_VIDEO) {
        if (owner && owner->IsKindOf(ObjClass::VA))
            return owner->OnStreamData(message, total);
        DiagLog("缺少通道对象,断开连接,addr=%s[%s(%d)]", GetAddressText().c_str(), TV_WHERE);
        return 0;
    }
    if (total < static_cast<int>(protocol::COMM_HEAD_SIZE)) {
        DiagLog("收到COMM_HEAD不正确,断开连接,addr=%s[%s(%d)]", GetAddressText().c_str(), TV_WHERE);
        return 0;
    }
    if (IsRawTalk(message))
        return owner->OnTalkAudio(message, total);

    const protocol::COMM_HEAD header = protocol::decode_comm_head(message);
    if (!protocol::comm_head_magic_ok(header.magic))
        return 0;
    const uint8_t* payload = message + protocol::COMM_HEAD_SIZE;
    const int length = total - static_cast<int>(protocol::COMM_HEAD_SIZE);

    if (header.command == CMD_PARAM_BASE)
        return BlockReply(message, header, payload, length);
    if (header.command == CMD_PARAM_PIECES)
        return PieceReply(message, header, payload, length);
    // Other commands above 1000 store their reply with done value 1; unlike commands below 1000, a
    // failed store ends the connection.
    if (header.command > CMD_PARAM_BASE) {
        bool forRequest = false;
        if (!CopyToBuf(message, payload, length, 1, &forRequest)) {
            DiagLog("OnDefault CopyToBuf error[%s(%d)]", TV_WHERE);
            return 0;
        }
        if (forRequest)
            m_replyEvent.set();
        return 1;
    }
    // While closing, commands below 1000 are dropped but the connection is kept.
    if (IsClosing())
        return 1;
    // An exception from a handler is swallowed and the connection kept.
    try {
        return HandleCommand(header, message, payload, length);
    } catch (...) {
        return 1;
    }
}

int CAbstractChannel::HandleCommand(const protocol::COMM_HEAD& header, const uint8_t* message, const uint8_t* payload,
                                    int length)
{
    CAbstractObj* owner = Owner();
    auto ownerIs = [owner](ObjClass cls) { return owner && owner->IsKindOf(cls); };
    switch (header.command) {
    case CMD_OPEN_REPLY:
        // A successful open reply on a video or picture channel switches it to streaming, so later
        // buffers bypass header decoding in Dispatch.
        if ((GetKind() == CHANNEL_VIDEO || GetKind() == CHANNEL_PICTURE) && header.result == 0)
            SetStreaming(true);
        return ReplyStore(message, payload, length, 1);
    case CMD_KEEPALIVE:
    case CMD_FILE_SPEED:
        return 1;
    case CMD_TALK_DATA:
        if (ownerIs(ObjClass::Talk))
            owner->OnTalkAudio(message, length + static_cast<int>(protocol::COMM_HEAD_SIZE));
        return 1;
    case CMD_UPDATE:
    case CMD_EVENT_8:
    case CMD_EVENT_20:
    case CMD_EVENT_21:
    case CMD_EVENT_100:
    case CMD_EVENT_101:
    case CMD_EVENT_102:
    case CMD_EVENT_104:
    case CMD_EVENT_105:
    case CMD_EVENT_106:
    case CMD_EVENT_107:
    case CMD_EVENT_PLATE:
    case CMD_EVENT_109:
    case CMD_EVENT_115:
    case CMD_EVENT_120:
        if (ownerIs(ObjClass::Logon))
            owner->OnEvent(header, payload, length);
        return 1;
    case CMD_CS_CONNECT:
        return OnCsConnect(header, payload, length);
    case CMD_CS_LOGON:
        return OnCsLogon(header, payload, length);
    case CMD_CS_PREVIEW:
        return OnCsPreview(header, payload, length);
    case CMD_CS_TALK:
        return OnCsTalk(header, payload, length);
    case CMD_CS_BROADCAST:
        return OnCsBroadcast(header, payload, length);
    case CMD_CS_REC_SEARCH:
        return OnCsRecSearch(header, payload, length);
    case CMD_CS_REC_FILE:
        return OnCsRecFile(header, payload, length);
    case CMD_SEARCH_REC_NVS:
    case CMD_SEARCH_REC_FILE:
    case CMD_SEARCH_REC_FILE_EX:
    case CMD_REC_STATUS_OF_DAY:
        return PacedReply(message, payload, length);
    case CMD_FILE_DATA:
    case CMD_FILE_DATA_2:
        if (ownerIs(ObjClass::RecFile))
            return owner->OnFileData(message, length + static_cast<int>(protocol::COMM_HEAD_SIZE),
                                     header.command == CMD_FILE_DATA ? 1 : 0);
        return 1;
    case CMD_CLOSE:
        return 0;
    case CMD_REPLY_FINAL:
        // The final reply stores with done value 2, where every other reply here uses 1.
        return ReplyStore(message, payload, length, 2);
    default:
        return ReplyStore(message, payload, length, 1);
    }
}

// Commands below 1000 keep their connection when the reply cannot be stored.
int CAbstractChannel::ReplyStore(const uint8_t* message, const uint8_t* payload, int length, int doneValue)
{
    bool forRequest = false;
    if (!CopyToBuf(message, payload, length, doneValue, &forRequest))
        DiagLog("OnDefault CopyToBuf error[%s(%d)]", TV_WHERE);
    else if (forRequest)
        m_replyEvent.set();
    return 1;
}

// Only a record-search owner gets these replies; for any other owner they are dropped. After a
// stored reply wakes the waiting request, this call blocks in WaitPacing; ResetPacing comes first
// so that wait starts fresh.
int CAbstractChannel::PacedReply(const uint8_t* message, const uint8_t* payload, int length)
{
    CAbstractObj* owner = Owner();
    if (!owner || !owner->IsKindOf(ObjClass::RecSearch))
        return 1;
    bool forRequest = false;
    if (CopyToBuf(message, payload, length, 1, &forRequest) && forRequest) {
        owner->ResetPacing();
        m_replyEvent.set();
        owner->WaitPacing();
    }
    return 1;
}

// Parameter reads of type 0 come back in up to eleven blocks of 512 bytes;
// the first block shorter than 512 ends the reply.
int CAbstractChannel::BlockReply(const uint8_t* message, const protocol::COMM_HEAD& header, const uint8_t* payload,
                                 int length)
{
    // A failed read stores only the header, so the waiter sees the result without data.
    if (header.result != 0) {
        StoreHeaderOnly(message);
        m_replyEvent.set();
        return 1;
    }
    // Block index param3 places the data: param3 of 3 lands at byte 1536 (3 × 512). Index 10 is
    // the last allowed, giving eleven blocks.
    if (header.length <= kParamBlockSize && header.param3 >= 0 && header.param3 <= kParamBlockLast) {
        if (!CopyToBuf2(message, payload, length, header.param3 * kParamBlockSize))
            return 0;
        // A block shorter than 512 is the last one and wakes the waiter; a full block waits for
        // the next.
        if (length < kParamBlockSize)
            m_replyEvent.set();
        return 1;
    }
    // A block out of range is stored as a failure: the header copy gets result 1 and the waiter is
    // woken.
    uint8_t failed[protocol::COMM_HEAD_SIZE];
    std::memcpy(failed, message, sizeof failed);
    StoreInt(failed + kResultOffset, 1);
    StoreHeaderOnly(failed);
    m_replyEvent.set();
    return 1;
}

// Parameter reads of type 42 come back in pieces of up to 1024 bytes, each
// naming its offset (param1) and the total (param2).
int CAbstractChannel::PieceReply(const uint8_t* message, const protocol::COMM_HEAD& header, const uint8_t* payload,
                                 int length)
{
    // A successful piece of 1 to 1024 bytes is copied to its offset param1.
    if (header.result == 0 && header.length >= 1 && header.length <= kParamPieceMax) {
        if (!CopyToBuf2(message, payload, length, header.param1)) {
            // If the piece cannot be stored, a header with result 107 and no payload is stored
            // instead; if even that fails, the connection ends.
            uint8_t failed[protocol::COMM_HEAD_SIZE];
            std::memcpy(failed, message, sizeof failed);
            StoreInt(failed + kResultOffset, 107);
            if (!CopyToBuf(failed, payload, 0))
                return 0;
            m_replyEvent.set();
        }
        // The reply is complete when offset plus piece length reaches the total, compared
        // unsigned: offset 2048 with 1024 bytes against a total of 3000 gives 3072, which ends it.
        if (static_cast<uint32_t>(header.param1) + static_cast<uint32_t>(header.length) >=
            static_cast<uint32_t>(header.param2))
            m_replyEvent.set();
        return 1;
    }
    // A failed or oddly sized piece stores only the header and wakes the waiter.
    StoreHeaderOnly(message);
    m_replyEvent.set();
    return 1;
}

}  // namespace tarvik
