// What the receive thread does with each message a gate sends. Data for a
// waiting request is copied before the request is woken, under the same lock
// the request takes to unregister its outputs, so the request finds its data
// complete and a reply that comes too late writes nowhere.
#include <algorithm>
#include <cstring>
#include <vector>

#include "OmbrixApi/ClientObj.h"
#include "OmbrixApi/GateLog.h"
#include "OmbrixApi/OmbrixApiApp.h"
#include "OmbrixApi/SearchResults.h"
#include "OmbrixApi/TextFields.h"
#include "platform/address.h"

namespace ombrix {

namespace g = protocol::gate;

// The caller holds stateMutex_. Setting replySet_ before notifying lets the request's wait
// predicate see a reply that arrived before it began waiting.
void CClientObj::wake_request_locked() {
  replySet_ = true;
  stateChanged_.notify_all();
}

void CClientObj::deliver(uint8_t* ReplySlots::*slot, const uint8_t* payload, size_t length,
                         size_t capacity) {
  std::lock_guard lock(stateMutex_);
  if (slot != nullptr) {
    // The reply slot is capped both by the message's capacity and by the caller's replyCapacity.
    // For example, 4096 payload bytes into a 1000-byte buffer copy 1000, and replyLength_ becomes
    // 1000.
    if (slot == &ReplySlots::reply) capacity = std::min(capacity, slots_.replyCapacity);
    // copy_out gives 0 when the request registered no output for this slot, so replyLength_ then
    // reads 0.
    replyLength_ = copy_out(slots_.*slot, capacity, payload, length);
  }
  // With a null slot, as for acknowledgements, this only wakes the request, which then returns
  // resultWord_.
  wake_request_locked();
}

void CClientObj::dispatch(const g::COMM_HEADER_S& h, uint8_t* payload, size_t length) {
  {
    std::lock_guard lock(stateMutex_);
    // The result word is stored before any handler runs, so a request woken by this message
    // returns this message's result; list_export_part later replaces it with its own.
    resultWord_ = h.result;
  }
  switch (g::classify_gate_message(h.command)) {
    case g::GateMessage::heartbeat:
      break;
    case g::GateMessage::logon:
      on_logon(payload, length);
      break;
    case g::GateMessage::event_push:
      on_event_push(payload, length);
      break;
    case g::GateMessage::reply_data:
    case g::GateMessage::search_summary:
      deliver(&ReplySlots::reply, payload, length);
      break;
    case g::GateMessage::reply_text:
      // The text is converted in place before the copy, so the caller receives it in the system
      // encoding.
      convert_text(payload, length, 64, TextDirection::to_system);
      deliver(&ReplySlots::reply, payload, length);
      break;
    case g::GateMessage::search_results:
      on_search_results(payload, length);
      break;
    case g::GateMessage::group_ten:
      on_group_ten(payload, length);
      break;
    case g::GateMessage::age_gender_text:
      on_age_gender_text(payload, length);
      break;
    case g::GateMessage::ipc_param:
      deliver(&ReplySlots::ipcParam, payload, length);
      break;
    case g::GateMessage::enter_ipc_param:
      deliver(&ReplySlots::enterIpcParam, payload, length);
      break;
    case g::GateMessage::comparison:
      deliver(&ReplySlots::comparison, payload, length);
      break;
    case g::GateMessage::door_passwords:
      // Door passwords are never copied beyond DOOR_PASSWORD_BLOCK_SIZE, however long the gate's
      // payload is.
      deliver(&ReplySlots::doorPasswords, payload, length, g::DOOR_PASSWORD_BLOCK_SIZE);
      break;
    case g::GateMessage::snapshot: {
      std::lock_guard lock(stateMutex_);
      // The snapshot is copied whole with no capacity, and snapshotLength reports the full payload
      // length.
      copy_out(slots_.snapshot, kUnbounded, payload, length);
      if (slots_.snapshotLength != nullptr) *slots_.snapshotLength = static_cast<int32_t>(length);
      wake_request_locked();
      break;
    }
    case g::GateMessage::best_match:
      on_best_match(payload, length);
      break;
    case g::GateMessage::group_info: {
      {
        std::lock_guard lock(stateMutex_);
        // Nothing is copied for group info; the request is woken first, and the callback runs
        // after the lock is released.
        wake_request_locked();
      }
      if (OMBRIX_GroupCallback cb = COmbrixApiApp::instance().groupCallback.load())
        cb(handle(), payload, static_cast<int32_t>(length));
      break;
    }
    case g::GateMessage::test_report:
      on_test_report(payload, length);
      break;
    case g::GateMessage::acknowledgement:
      deliver(nullptr, nullptr, 0);
      break;
    case g::GateMessage::count:
      // The count is stored before deliver wakes the request, so the request can read it once it
      // returns.
      transfers_.lastCount = h.param1;
      deliver(nullptr, nullptr, 0);
      break;
    case g::GateMessage::list_export_part: {
      // This runs without stateMutex_; the export's own result then replaces the header's result
      // word.
      const uint16_t result = transfers_.on_export_message(handle(), h, payload, length);
      std::lock_guard lock(stateMutex_);
      resultWord_ = result;
      wake_request_locked();
      break;
    }
    case g::GateMessage::rec_file_list:
      transfers_.on_rec_file_list(handle(), payload, length);
      deliver(nullptr, nullptr, 0);
      break;
    case g::GateMessage::other:
      // An accepted playback: the receiver listens before the request
      // returns, so the gate's connection finds it.
      if (h.command == g::CMD_PLAYBACK_BY_TIME && h.result == g::RET_SUCCESS) {
        transfers_.on_playback_accepted(handle());
        deliver(nullptr, nullptr, 0);
      }
      break;
  }
}

// The logon is answered RET_SUCCESS only when a status callback exists, the payload is non-empty
// and the callback returns zero or more. Every other case answers RET_ERROR.
void CClientObj::on_logon(uint8_t* payload, size_t length) {
  COmbrixApiApp& app = COmbrixApiApp::instance();
  DeviceStatusCallback cb = app.statusCallback.load();
  uint16_t result = g::RET_ERROR;
  if (cb != nullptr && length > 0) {
    // The record is zero-filled, so a short payload leaves the remaining fields zero, and a longer
    // one is truncated to the record size.
    uint8_t record[sizeof(OMBRIX_LOGON_RECORD)] = {};
    std::memcpy(record, payload, std::min(length, sizeof record));
    convert_fields(record, sizeof record, g::LogonRecord::CONVERTED_TEXTS, TextDirection::to_system);
    const std::string peer = platform::format_ipv4(ntohl(peer_));
    // The peer field is overwritten with the connection's own address, whatever the gate put
    // there.
    g::write_text(record + g::LogonRecord::PEER_ADDRESS.offset, g::LogonRecord::PEER_ADDRESS.size, peer);
    // Kept in logon_ because finish passes this same record with the disconnect report.
    std::memcpy(&logon_, record, sizeof logon_);
    if (cb(OMBRIX_DEVICE_LOGON, handle(), &logon_) >= 0) result = g::RET_SUCCESS;
  }
  gate_log(result == g::RET_SUCCESS ? "CMD_LOGON:RET_SUCCESS" : "CMD_LOGON:RET_RET_ERROR");
  send_answer(g::CMD_LOGON, result);
}

void CClientObj::on_event_push(uint8_t* payload, size_t length) {
  DeviceEventCallback cb = COmbrixApiApp::instance().eventCallback.load();
  if (cb != nullptr && length >= 4) {
    const int32_t count = static_cast<int32_t>(length);
    switch (g::load_u32(payload)) {
      case g::EVENT_PUSH_RECORD:
        // The record must be whole: the application reads all of it.
        if (length >= g::EVENT_PUSH_RECORD_DATA_OFFSET) {
          convert_fields(payload + g::EVENT_PUSH_RECORD_OFFSET, g::EventRecord::SIZE,
                         g::EventRecord::PUSHED_TEXTS, TextDirection::to_system);
          // The data part is whatever follows the offset. For example, a payload of
          // EVENT_PUSH_RECORD_DATA_OFFSET + 100 bytes hands the callback 100 data bytes.
          cb(handle(), payload, payload + g::EVENT_PUSH_RECORD_DATA_OFFSET,
             count - static_cast<int32_t>(g::EVENT_PUSH_RECORD_DATA_OFFSET));
        }
        break;
      case g::EVENT_PUSH_TYPE1:
        if (length >= g::EVENT_PUSH_TYPE1_DATA_OFFSET)
          cb(handle(), payload, payload + g::EVENT_PUSH_TYPE1_DATA_OFFSET,
             count - static_cast<int32_t>(g::EVENT_PUSH_TYPE1_DATA_OFFSET));
        break;
      case g::EVENT_PUSH_TYPE9:
        // This type carries no data for the application, only the header bytes.
        cb(handle(), payload, nullptr, 0);
        break;
      default:
        break;
    }
  }
  // Every event push is answered with success, whether or not a callback took it.
  send_answer(g::CMD_EVENT_PUSH, g::RET_SUCCESS);
}

void CClientObj::on_search_results(uint8_t* payload, size_t length) {
  int32_t type;
  {
    std::lock_guard lock(stateMutex_);
    // The search type is read under the lock, but the callbacks run without it.
    type = keptSearchType_;
  }
  if (OMBRIX_SearchCallback cb = COmbrixApiApp::instance().searchCallback.load()) {
    walk_search_results(SessionKind::connected_in, type, payload, length,
                        [&](int32_t t, uint8_t* record, size_t n) {
                          cb(handle(), t, record, static_cast<int32_t>(n));
                        });
  }
  std::lock_guard lock(stateMutex_);
  // The request is woken even when no search callback is set.
  wake_request_locked();
}

void CClientObj::on_group_ten(uint8_t* payload, size_t length) {
  using Block = g::GroupTenBlock;
  std::lock_guard lock(stateMutex_);
  uint8_t* out = slots_.reply;
  // Taken only into an untouched buffer: a gate that answers twice must not
  // overwrite what the application already has.
  if (length != Block::SIZE || out == nullptr || slots_.replyCapacity < Block::SIZE) return;
  const uint8_t* checked_begin = out;
  // Checks the first TRAILING_OFFSET + 4 * GROUPS bytes of the caller's buffer; any non-zero byte
  // there means it was already filled.
  const uint8_t* checked_end = out + Block::TRAILING_OFFSET + 4 * Block::GROUPS;
  if (std::any_of(checked_begin, checked_end, [](uint8_t b) { return b != 0; })) return;
  // Each group's text field is converted in the payload itself before the copy.
  for (size_t i = 0; i < Block::GROUPS; ++i) {
    const g::TextField f = Block::text_field(i);
    convert_text(payload + f.offset, f.size, f.size, TextDirection::to_system);
  }
  // The last byte stays as it was: applications have always received 799.
  std::memcpy(out, payload, Block::SIZE - 1);
  // This reports Block::SIZE even though one byte fewer was copied.
  replyLength_ = Block::SIZE;
  wake_request_locked();
}

void CClientObj::on_age_gender_text(const uint8_t* payload, size_t length) {
  // An oversized text is dropped without waking the request, which then waits out its time.
  if (length > g::AGE_GENDER_TEXT_MAX) return;
  std::lock_guard lock(stateMutex_);
  if (slots_.reply != nullptr && payload != nullptr) {
    // The copy is capped at the smaller of the caller's capacity and AGE_GENDER_TEXT_MAX.
    size_t n = copy_out(slots_.reply, std::min(slots_.replyCapacity, g::AGE_GENDER_TEXT_MAX),
                        payload, length);
    // Terminated where the caller said there is room; an unsized buffer
    // gets the text as the gate sent it.
    if (slots_.replyCapacity != kUnbounded && n < slots_.replyCapacity) slots_.reply[n] = 0;
    replyLength_ = n;
  }
  wake_request_locked();
}

void CClientObj::on_best_match(uint8_t* payload, size_t length) {
  using Record = g::BestMatchRecord;
  // The payload must carry at least one picture byte past the record; otherwise nothing is copied
  // and the request is not woken.
  if (length <= Record::SIZE) return;
  convert_fields(payload, Record::SIZE, Record::TEXTS, TextDirection::to_system);
  std::lock_guard lock(stateMutex_);
  copy_out(slots_.bestMatch, Record::SIZE, payload, Record::SIZE);
  const size_t picture = length - Record::SIZE;
  // The picture is copied without a bound, and its length is reported separately.
  copy_out(slots_.bestMatchPicture, kUnbounded, payload + Record::SIZE, picture);
  if (slots_.bestMatchPictureLength != nullptr)
    *slots_.bestMatchPictureLength = static_cast<int32_t>(picture);
  wake_request_locked();
}

void CClientObj::on_test_report(const uint8_t* payload, size_t length) {
  using Report = g::TestReport;
  // A report shorter than its fixed part is dropped without an answer.
  if (length < Report::SIZE) return;
  const uint32_t dataLength = g::load_u32(payload + Report::DATA_LENGTH_OFFSET);
  // A report that announces more than it carries, or more than applications
  // were ever promised, is refused rather than cut.
  if (dataLength > length - Report::SIZE || dataLength > Report::MAX_DATA) return;
  // The gate is answered before the application's callback runs.
  send_answer(g::CMD_AUTOMATED_TEST_RESULT, 0);
  OMBRIX_TEST_REPORT report;
  std::memcpy(&report, payload, sizeof report);
  // The data is copied out so the callback receives exactly dataLength contiguous bytes.
  std::vector<uint8_t> data(payload + Report::SIZE, payload + Report::SIZE + dataLength);
  if (OMBRIX_AutomatedTestResultCallback cb = COmbrixApiApp::instance().testResultCallback.load())
    cb(&report, data.data());
}

}  // namespace ombrix
