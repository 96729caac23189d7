/*
 * A recording on the server, opened in one of two ways. In a pull open, OpenPull sends the
 * file-open record and the client then drives Read, ReadFrame, Seek, Tell and Eof. In a push open,
 * OpenPush starts playback and the server streams data into OnFileData. SeekEx, Speed and Step are
 * refused unless IsPush() holds. Every request goes through Request with the session value and the
 * reply wait set at open. Streamed data takes one of two paths: flag 0 goes through OnRawBlock,
 * either gathered into records or delivered block by block, while the rest goes through the media
 * assembler. Both paths end in Deliver and the playback callback.
 */
#include "Tarvik/RecFileObj.h"

#include <climits>
#include <cstring>
#include <new>

#include "Tarvik/CentreChannel.h"
#include "Tarvik/CloseMessage.h"
#include "Tarvik/DiagLog.h"
#include "Tarvik/MediaFormat.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/RecordFields.h"
#include "Tarvik/transport/AbstractChannel.h"
#include "Tarvik/transport/ChannelKinds.h"

namespace tarvik {

namespace {
constexpr int32_t CMD_FILE_READ_FIRST_FRAME = 33;
constexpr int32_t CMD_FILE_READ_NEXT_FRAME = 34;
constexpr int kMaxOwnReplyWaitMs = 60000;
constexpr int kPlaybackValues = 4;

// size × count as a byte count an int can hold, or -1.
int64_t ByteCount(int32_t elementSize, int32_t elementCount)
{
    // Negative sizes or counts give -1.
    if (elementSize < 0 || elementCount < 0)
        return -1;
    const int64_t bytes = static_cast<int64_t>(elementSize) * elementCount;
    // Computed in 64 bits: 65536 × 65536 = 4294967296 exceeds INT_MAX and gives -1.
    return bytes > INT_MAX ? -1 : bytes;
}
}  // namespace

// Frames and audio go on with their own length: the application has no
// other way to know where a frame ends.
CRecFileObj::CRecFileObj()
    : m_window(CNetClientApp::Instance().Window()),
      m_frames("RecFileObj", [this](MediaAssembler::Kind, const uint8_t* data, int length) {
          // Every assembled piece goes out with the frame kind, whatever kind the assembler
          // reports.
          Deliver(data, SNET_FILE_DATA_FRAME, length);
      })
{
}
CRecFileObj::~CRecFileObj() = default;

int CRecFileObj::OpenPull(const std::shared_ptr<CRecFileObj>& self, const RecordOpenArgs& args,
                          SNET_FILE_OPEN_RECORD* record)
{
    const int32_t own = record->replyWaitMs;
    // The record's own wait is used only when it lies strictly between 0 and 60000 ms; 0 or 60000
    // takes the application's default.
    m_replyWaitMs.store(own > 0 && own < kMaxOwnReplyWaitMs ? own : CNetClientApp::Instance().ReplyWaitMs());
    return OpenRecordConnection(self, CHANNEL_REC_FILE, args, &m_session, [&](CAbstractChannel&) {
        uint8_t answer[kFileAnswerSize] = {};
        int stored = 0;
        // The first kFileRequestSize bytes of the caller's record are sent as they stand.
        const std::vector<uint8_t> request(reinterpret_cast<const uint8_t*>(record),
                                           reinterpret_cast<const uint8_t*>(record) + kFileRequestSize);
        const int result = Request(CMD_FILE_OPEN, request, answer, kFileAnswerSize, &stored);
        // Whatever answer bytes were stored are copied back, even when the open failed.
        if (stored > 0)
            std::memcpy(record->answer, answer, static_cast<size_t>(stored));
        if (result == SNET_RET_OK) {
            // Marks the object as a pull open.
            m_push.store(0);
            m_open.store(1);
        }
        return result;
    });
}

int CRecFileObj::OpenPush(const std::shared_ptr<CRecFileObj>& self, const RecordOpenArgs& args,
                          const SNET_PLAYBACK_RECORD& playback)
{
    m_replyWaitMs.store(CNetClientApp::Instance().ReplyWaitMs());
    return OpenRecordConnection(self, CHANNEL_REC_FILE, args, &m_session,
                                [&](CAbstractChannel&) { return StartPlayback(playback); });
}

void CRecFileObj::OpenFromCentre(uint32_t serverIp)
{
    m_replyWaitMs.store(CNetClientApp::Instance().ReplyWaitMs());
    m_session.serverIp = serverIp;
}

int CRecFileObj::StartPlayback(const SNET_PLAYBACK_RECORD& playback)
{
    m_playback = playback;
    // A nonzero second value selects block-by-block raw delivery instead of record gathering.
    m_rawStream = playback.value[1] != 0;
    RecordPayload payload;
    // The four values go out as four 32-bit values.
    for (int i = 0; i < kPlaybackValues; ++i)
        payload.U32(static_cast<uint32_t>(playback.value[i]));
    // On before the request: the server starts to play as it answers, and
    // the head of the recording must not be lost while the answer travels.
    SetNotify(1);
    const int result = Request(CMD_FILE_OPEN_EX, payload.Get(), nullptr, 0, nullptr);
    if (result == SNET_RET_OK)
        m_open.store(1);
    else
        SetNotify(0);
    return result;
}

void CRecFileObj::Close()
{
    // Without a channel nothing happens, and m_open stays as it was.
    ChannelRef hold(*this);
    if (!hold)
        return;
    CAbstractChannel& channel = *hold.get();
    if (!CNetClientApp::Instance().CentreMode()) {
        // From here on anything the server sends ends the connection, and
        // that is the answer a pull close waits for.
        channel.SetClosing();
        if (!IsPush()) {
            std::lock_guard<std::recursive_mutex> lock(m_objectLock);
            const std::vector<uint8_t> header = RecordHeader(CMD_FILE_CLOSE, m_session.sessionValue, 0);
            // Reset before the send, so a signal left from earlier cannot end the wait at once.
            channel.ReplyEvent().reset();
            // The wait happens only after a successful send, and lasts at most the reply wait.
            if (channel.Send(header.data(), header.size()) == 0)
                channel.ReplyEvent().wait(m_replyWaitMs.load());
        }
    }
    // Once m_open is cleared, GetCloseMsg posts nothing, so an explicit close sends the
    // application no close message.
    m_open.store(0);
    SetNotify(0);
    // A centre device's file leaves its slot at once.
    if (GetContext())
        CentreForgetChannel(*this);
    channel.Close();
}

void CRecFileObj::GetCloseMsg()
{
    // Only a push open that is still open posts the close message.
    if (m_open.load() == 0 || !IsPush())
        return;
    SetNotify(0);
    SendRecordMessage(m_window, QZMSG_RECFILE_CLOSE, m_playback, "CRecFileObj");
}

void CRecFileObj::SetNotify(int on) { m_notify.Set(on); }

int CRecFileObj::OnFileData(const uint8_t* message, int total, int flag)
{
    // The message starts with a COMM_HEAD; the data block follows it.
    const uint8_t* block = message + protocol::COMM_HEAD_SIZE;
    const int length = total - static_cast<int>(protocol::COMM_HEAD_SIZE);
    bool keep = true;
    m_notify.IfOn([&] {
        // Raw blocks are always kept; for media, the assembler's false result ends the connection.
        if (flag == 0)
            OnRawBlock(block, length);
        else
            keep = m_frames.Feed(block, length, m_objectId);
    });
    // A malformed media packet ends the connection, as on a live channel.
    return keep ? 1 : 0;
}

void CRecFileObj::OnRawBlock(const uint8_t* block, int length)
{
    if (length <= 0)
        return;
    if (!m_rawStream) {
        // The records are fixed up in place inside the parser's buffer.
        m_records.Append(block, length, [this](uint8_t* record, int n) {
            FixUpFrame(record, n);
            Deliver(record, SNET_FILE_DATA_RAW, n);
        });
        return;
    }
    // The fix-up changes the frame, and the block belongs to the connection.
    m_block.assign(block, block + length);
    // m_block is reused for each block and keeps its capacity between blocks.
    FixUpFrame(m_block.data(), length);
    Deliver(m_block.data(), SNET_FILE_DATA_RAW, length);
}

void CRecFileObj::Deliver(const uint8_t* data, int32_t kind, int32_t length)
{
    // Without a callback the data is dropped, after the parser has already consumed it.
    if (!m_playback.dataCallback)
        return;
    // Exceptions from the application's callback do not reach the receive thread.
    try {
        m_playback.dataCallback(Handle(), data, kind, length, m_playback.user, m_playback.extra);
    } catch (...) {
    }
}

int CRecFileObj::Request(int32_t command, const std::vector<uint8_t>& payload, void* body, int capacity,
                         int* stored)
{
    return RecordRequest(*this, command, m_session.sessionValue, payload.data(), static_cast<int>(payload.size()),
                         body, capacity, m_replyWaitMs.load(), stored);
}

int CRecFileObj::Read(int32_t elementSize, int32_t elementCount, void* buffer, int32_t* bytesRead)
{
    const int64_t capacity = ByteCount(elementSize, elementCount);
    // A capacity check at this point also guarantees the cast to int below cannot overflow.
    if (!buffer || !bytesRead || capacity < 0)
        return SNET_RET_INVALID;
    RecordPayload payload;
    payload.U32(static_cast<uint32_t>(elementSize)).U32(static_cast<uint32_t>(elementCount));
    int stored = 0;
    const int result = Request(CMD_FILE_READ, payload.Get(), buffer, static_cast<int>(capacity), &stored);
    *bytesRead = stored;
    return result;
}

int CRecFileObj::Write(const void* data, int32_t elementSize, int32_t elementCount)
{
    const int64_t bytes = ByteCount(elementSize, elementCount);
    // A zero-byte write may pass null data.
    if (bytes < 0 || (bytes > 0 && !data))
        return SNET_RET_INVALID;
    RecordPayload payload;
    payload.U32(static_cast<uint32_t>(elementSize))
        .U32(static_cast<uint32_t>(elementCount))
        .Bytes(data, static_cast<size_t>(bytes));
    return Request(CMD_FILE_WRITE, payload.Get(), nullptr, 0, nullptr);
}

int CRecFileObj::Seek(int32_t value1, int32_t value2)
{
    RecordPayload payload;
    payload.U32(static_cast<uint32_t>(value1)).U32(static_cast<uint32_t>(value2));
    return Request(CMD_FILE_SEEK, payload.Get(), nullptr, 0, nullptr);
}

int CRecFileObj::ReadValue(int32_t command, int32_t* out)
{
    if (!out)
        return SNET_RET_INVALID;
    uint8_t body[4] = {};
    // An empty payload; the value is read little-endian, and only on success.
    const int result = Request(command, {}, body, sizeof body, nullptr);
    if (result == SNET_RET_OK)
        *out = LoadLe32(body);
    return result;
}

int CRecFileObj::Tell(int32_t* position) { return ReadValue(CMD_FILE_TELL, position); }

int CRecFileObj::Eof(int32_t* eof) { return ReadValue(CMD_FILE_EOF, eof); }

int CRecFileObj::ReadFrame(bool first, void* buffer, int32_t* length, int32_t* frameValue)
{
    if (!buffer || !length || !frameValue)
        return SNET_RET_INVALID;
    // One frame read at a time per object.
    std::lock_guard<std::mutex> reading(m_readLock);
    // A fresh buffer is allocated for each call; if the allocation fails, the call returns
    // SNET_RET_FAILED.
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kFrameReadCapacity]);
    if (!block)
        return SNET_RET_FAILED;
    int stored = 0;
    const int result =
        Request(first ? CMD_FILE_READ_FIRST_FRAME : CMD_FILE_READ_NEXT_FRAME, {}, block.get(), kFrameReadCapacity, &stored);
    if (result != SNET_RET_OK)
        return result;
    // A reply of 3 bytes or fewer holds no frame value: the result is success with a length of 0
    // and a frame value of 0.
    if (stored <= 3) {
        *length = 0;
        *frameValue = 0;
        return result;
    }
    *frameValue = LoadLe32(block.get());
    // The first four bytes are the frame value and the rest is the frame; the caller's buffer must
    // hold stored - 4 bytes.
    std::memcpy(buffer, block.get() + 4, static_cast<size_t>(stored - 4));
    *length = stored - 4;
    return result;
}

int CRecFileObj::SeekEx(int32_t position, int32_t mode)
{
    if (!IsPush())
        return SNET_RET_INVALID;
    RecordPayload payload;
    // Eight bytes: the mode as 1 or 0, three zero bytes, then the 32-bit position.
    payload.U8(mode != 0 ? 1 : 0).U8(0).U8(0).U8(0).U32(static_cast<uint32_t>(position));
    return Request(CMD_FILE_SEEK_EX, payload.Get(), nullptr, 0, nullptr);
}

int CRecFileObj::Speed(int32_t value1, int32_t value2, int32_t value3)
{
    if (!IsPush())
        return SNET_RET_INVALID;
    RecordPayload payload;
    // Four bytes: value1 as 16 bits, then value2 and value3 as one byte each.
    payload.U16(static_cast<uint32_t>(value1)).U8(static_cast<uint32_t>(value2)).U8(static_cast<uint32_t>(value3));
    // The transport drops whatever comes back as command 53, so there is no
    // reply to wait for: the request is done once it is sent.
    std::lock_guard<std::recursive_mutex> lock(m_objectLock);
    ChannelRef hold(*this);
    // A missing channel reports a send failure, not SNET_RET_INVALID.
    if (!hold)
        return SNET_RET_SEND_FAILED;
    const std::vector<uint8_t>& body = payload.Get();
    const std::vector<uint8_t> header = RecordHeader(CMD_FILE_SPEED, m_session.sessionValue, static_cast<int>(body.size()));
    // The header and body leave in one gather send.
    return hold.get()->SendPieces({header.data(), body.data()}, {header.size(), body.size()}) == 0
               ? SNET_RET_OK
               : SNET_RET_SEND_FAILED;
}

int CRecFileObj::Step(int32_t value1, int32_t value2)
{
    if (!IsPush())
        return SNET_RET_INVALID;
    RecordPayload payload;
    // Four bytes: two value bytes followed by two zero bytes.
    payload.U8(static_cast<uint32_t>(value1)).U8(static_cast<uint32_t>(value2)).U8(0).U8(0);
    return Request(CMD_FILE_STEP, payload.Get(), nullptr, 0, nullptr);
}

}  // namespace tarvik
