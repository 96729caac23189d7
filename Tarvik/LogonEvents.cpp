// The server's event commands on a logon connection, turned into messages.
// Every record is written into the logon's own storage before it is posted,
// so a posted record stays valid until its slot is used again; payloads of
// fixed size are zero-filled where the server sent less, and nothing is read
// past the message received.
#include <algorithm>
#include <cstring>

#include "Tarvik/LogonObj.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/transport/ChannelKinds.h"
#include "platform/debug_log.h"

namespace tarvik {

namespace {
// Bytes at the start of piece 0 that fill record.first before the data begins.
constexpr size_t kCmd20Lead = 23;
// Piece size, so piece i (for i > 0) lands at offset i * 1024 - 23; for example, piece 2 lands at
// 2025.
constexpr int kCmd20Piece = 1024;
}  // namespace

// Common head stamped on every event record. The const_cast is needed because Handle is called
// from a const method.
SNET_EVENT_HEAD CLogonObj::EventHead() const
{
    SNET_EVENT_HEAD head{};
    head.logonHandle = const_cast<CLogonObj*>(this)->Handle();
    head.userValue = m_userValue;
    head.serverIp = m_serverIp;
    head.serverPort = m_serverPort;
    return head;
}

// Record must begin with a SNET_EVENT_HEAD named head, because the payload is taken as the bytes
// after it. The payload is zeroed, then min(payload size, copyLimit, length) bytes are copied,
// with a negative length counted as 0. For a 64-byte payload, 40 received bytes fill 40 and leave
// 24 zero, while 100 bytes are cut to 64.
template <class Record>
void CLogonObj::FillEvent(Record& record, const uint8_t* body, int length, size_t copyLimit)
{
    record.head = EventHead();
    uint8_t* payload = reinterpret_cast<uint8_t*>(&record) + sizeof(SNET_EVENT_HEAD);
    const size_t size = sizeof(Record) - sizeof(SNET_EVENT_HEAD);
    std::memset(payload, 0, size);
    const size_t n = std::min({size, copyLimit, static_cast<size_t>(std::max(length, 0))});
    if (n)
        std::memcpy(payload, body, n);
}

void CLogonObj::Post(int32_t code, void* record) { CNetClientApp::Instance().Deliver(m_window, code, record, false); }

int CLogonObj::OnEvent(const protocol::COMM_HEAD& header, const uint8_t* body, int length)
{
    // Events that arrive while notification is off are dropped; 1 is returned either way.
    m_notify.IfOn([&] { HandleEvent(header, body, length); });
    return 1;
}

void CLogonObj::HandleEvent(const protocol::COMM_HEAD& header, const uint8_t* body, int length)
{
    // SIZE_MAX as copyLimit, so only the record size and the received length bound the copy.
    const size_t all = static_cast<size_t>(-1);
    switch (header.command) {
    case CMD_EVENT_8:
    case CMD_EVENT_100: {
        // CMD_EVENT_8 and CMD_EVENT_100 share one ring and differ only in the message code. The
        // index moves on after posting, so a slot is rewritten only after kEventRing more events
        // of this ring.
        SNET_CMD8_EVENT& record = m_ring8[static_cast<size_t>(m_ring8Index)];
        FillEvent(record, body, length, all);
        Post(header.command == CMD_EVENT_8 ? QZMSG_CMD8_EVENT : QZMSG_CMD100_EVENT, &record);
        m_ring8Index = (m_ring8Index + 1) % kEventRing;
        break;
    }
    case CMD_EVENT_101:
    case CMD_EVENT_102: {
        SNET_CMD101_EVENT& record = m_ring101[static_cast<size_t>(m_ring101Index)];
        FillEvent(record, body, length, all);
        Post(header.command == CMD_EVENT_101 ? QZMSG_CMD101_EVENT : QZMSG_CMD102_EVENT, &record);
        m_ring101Index = (m_ring101Index + 1) % kEventRing;
        break;
    }
    case CMD_EVENT_21: {
        SNET_CMD21_EVENT& record = m_ring21[static_cast<size_t>(m_ring21Index)];
        FillEvent(record, body, length, all);
        Post(QZMSG_CMD21_EVENT, &record);
        m_ring21Index = (m_ring21Index + 1) % kEventRing;
        break;
    }
    case CMD_EVENT_20:
        OnCmd20(header, body, length);
        break;
    case CMD_EVENT_104:
        // Single-slot records: the next event of the same command overwrites the record that the
        // previous message points to.
        FillEvent(m_event104, body, length, all);
        Post(QZMSG_CMD104_EVENT, &m_event104);
        break;
    case CMD_EVENT_105:
        FillEvent(m_event105, body, length, all);
        Post(QZMSG_CMD105_EVENT, &m_event105);
        break;
    case CMD_EVENT_106:
        FillEvent(m_event106, body, length, all);
        Post(QZMSG_CMD106_EVENT, &m_event106);
        break;
    case CMD_EVENT_107:
        FillEvent(m_event107, body, length, all);
        Post(QZMSG_CMD107_EVENT, &m_event107);
        break;
    case CMD_EVENT_109:
        FillEvent(m_event109, body, length, all);
        Post(QZMSG_CMD109_EVENT, &m_event109);
        break;
    case CMD_EVENT_PLATE:
        OnPlate(body, length);
        break;
    case CMD_EVENT_120:
        FillEvent(m_event120, body, length, all);
        Post(QZMSG_CMD120_EVENT, &m_event120);
        break;
    case CMD_EVENT_115:
        FillEvent(m_event115, body, length, all);
        Post(QZMSG_CMD115_EVENT, &m_event115);
        break;
    case CMD_UPDATE:
        OnUpdateState(header);
        break;
    // Unknown commands are ignored.
    default:
        break;
    }
}

void CLogonObj::OnPlate(const uint8_t* body, int length)
{
    // Copies at most sizeof(SNET_PLATE_RESULT) bytes, so any part of the record's payload beyond
    // the plate stays zero.
    FillEvent(m_plate, body, length, sizeof(SNET_PLATE_RESULT));
    const SNET_PLATE_RESULT& plate = m_plate.plate;
    // The precision taken from strnlen keeps the print inside szPlateNum when the server sent no
    // terminator.
    platform::debug_printf(platform::DebugSource::Tarvik, "szPlateNum [%.*s] ePlateColor[%d] byConfirm[%d] \n\n",
                           static_cast<int>(strnlen(plate.szPlateNum, sizeof plate.szPlateNum)), plate.szPlateNum,
                           plate.ePlateColor, plate.byConfirm);
    Post(QZMSG_PLATE_RESULT, &m_plate);
}

void CLogonObj::OnUpdateState(const protocol::COMM_HEAD& header)
{
    m_progress.logonHandle = Handle();
    m_progress.userValue = m_userValue;
    // param3 carries the progress value. SNET_UPDATE_DONE or SNET_UPDATE_FAILED also clears
    // m_updateRunning, after the message is posted.
    m_progress.value = header.param3;
    Post(QZMSG_UPDATE_STATE, &m_progress);
    if (header.param3 == SNET_UPDATE_DONE || header.param3 == SNET_UPDATE_FAILED)
        m_updateRunning.store(0);
}

// Pieces come in order on one connection: piece 0 carries 23 leading bytes
// for the record and the start of the data, piece i the data from
// i * 1024 - 23; the piece whose index is count - 1 completes the transfer.
void CLogonObj::OnCmd20(const protocol::COMM_HEAD& header, const uint8_t* body, int length)
{
    const int32_t index = header.param3;
    const int32_t count = header.param1;
    const size_t slot = static_cast<size_t>(m_ring20Index);
    SNET_CMD20_DATA& record = m_ring20[slot];
    std::vector<uint8_t>& data = m_ring20Data[slot];
    // A negative length counts as empty, so the offsets below never go negative.
    length = std::max(length, 0);
    int64_t offset;
    const uint8_t* piece = body;
    int pieceLength = length;
    // Piece 0 restarts the slot: it clears the broken flag and the record, copies up to 23 lead
    // bytes into first, and stores the rest at offset 0. With only 10 bytes, first gets 10 and the
    // data part is empty.
    if (index == 0) {
        m_cmd20Broken = false;
        record = SNET_CMD20_DATA{};
        std::memcpy(record.first, body, std::min<size_t>(kCmd20Lead, static_cast<size_t>(length)));
        const int lead = std::min<int>(static_cast<int>(kCmd20Lead), length);
        piece = body + lead;
        pieceLength = length - lead;
        offset = 0;
    } else {
        offset = static_cast<int64_t>(index) * kCmd20Piece - static_cast<int64_t>(kCmd20Lead);
    }
    // A negative index, or a piece that would end past kCmd20Capacity, marks the transfer broken.
    // Nothing is posted until a new piece 0 clears the flag.
    if (index < 0 || offset + pieceLength > kCmd20Capacity) {
        m_cmd20Broken = true;
        return;
    }
    // The slot's buffer grows to fit and never shrinks; resize zero-fills any gap left by a
    // skipped piece.
    if (data.size() < static_cast<size_t>(offset + pieceLength))
        data.resize(static_cast<size_t>(offset + pieceLength));
    if (pieceLength > 0)
        std::memcpy(data.data() + offset, piece, static_cast<size_t>(pieceLength));
    // Only the last piece of an unbroken transfer posts.
    if (index != count - 1 || m_cmd20Broken)
        return;
    // Total length comes from the last piece. Count 3 with a last piece of 500 bytes gives 2 *
    // 1024 + 500 - 23 = 2525, and a one-piece transfer of 20 bytes gives 0 after the clamp.
    const int64_t assembled = std::max<int64_t>(
        0, static_cast<int64_t>(count - 1) * kCmd20Piece + length - static_cast<int64_t>(kCmd20Lead));
    record.head = EventHead();
    record.reserved = 0;
    record.param2 = header.param2;
    record.dataLength = static_cast<int32_t>(assembled);
    if (data.size() < static_cast<size_t>(assembled))
        data.resize(static_cast<size_t>(assembled));
    // data points into this slot's vector, so it stays in place until a later transfer refills the
    // slot.
    record.data = data.data();
    Post(QZMSG_CMD20_DATA, &record);
    m_ring20Index = (m_ring20Index + 1) % kEventRing;
}

}  // namespace tarvik
