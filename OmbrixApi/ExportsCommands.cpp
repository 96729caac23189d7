// Exports of the gate command set. Each picks the connected-in form or the
// per-request form by the kind of handle; an operation a kind lacks gives 2.
#include <cstring>
#include <vector>

#include "OmbrixApi/Exports.h"
#include "OmbrixApi/TextFields.h"
#include "protocol/gate_wire.h"

using namespace ombrix;
namespace g = protocol::gate;

namespace {

// Eight seconds. Only person adds, edits and deletes and searches use it, and only on connected-in
// sessions, where the wait kind is ReplyWait::fixed.
constexpr int kLongWaitMs = 8000;
// Connected-in limits of the original command set.
constexpr size_t kMaxBatchDeleteText = 512 * 1024;
// Both caps apply only in the connected-in bodies. The logged-on bodies of BatchDelPerson and
// FacePictureOpenDoor send any length they are given.
constexpr size_t kMaxOpenDoorPicture = 512 * 1024;
// The zero bytes a connected-in search sends after its condition: the
// condition announces them but carries none.
constexpr uint32_t kMaxSearchAppended = 1u << 20;
// A logged-on configuration text write always carries this block.
constexpr size_t kConfigTextBlock = 384;
// This is the width handed to convert_text for a configuration text write, on both session kinds.
// On the logged-on side the rest of the 384-byte block is passed to the same call.
constexpr size_t kConfigText = 64;

// These view an application buffer as bytes so that it fits the request structs' byte pointers. A
// null pointer stays null.
const uint8_t* bytes(const void* p) { return static_cast<const uint8_t*>(p); }
uint8_t* bytes(void* p) { return static_cast<uint8_t*>(p); }

// Picks the body by the table the handle is found in. A handle in neither table gives
// OMBRIX_RET_ERROR and no body runs. Anything thrown by the lookup or a body becomes a return code
// through guarded.
template <class OnClient, class OnLogon>
int either(OMBRIX_HANDLE handle, OnClient&& onClient, OnLogon&& onLogon) {
  return guarded([&] {
    Session s = find_session(handle);
    if (s.client) return onClient(*s.client);
    if (s.logon) return onLogon(*s.logon);
    return OMBRIX_RET_ERROR;
  });
}

// Only the client table is searched, so a logged-on handle fails here with OMBRIX_RET_ERROR just
// like an unknown one.
template <class OnClient>
int client_only(OMBRIX_HANDLE handle, OnClient&& onClient) {
  return guarded([&] {
    std::shared_ptr<CClientObj> c = COmbrixApiApp::instance().clients.find(handle);
    return c ? onClient(*c) : OMBRIX_RET_ERROR;
  });
}

template <class OnLogon>
int logon_only(OMBRIX_HANDLE handle, OnLogon&& onLogon) {
  return guarded([&] {
    // A connected-in handle is looked at first, so it never passes as a
    // logged-on one.
    if (COmbrixApiApp::instance().clients.find(handle)) return OMBRIX_RET_ERROR;
    // This is reached only when the handle is absent from the client table.
    std::shared_ptr<CLogonSession> l = COmbrixApiApp::instance().logons.find(handle);
    return l ? onLogon(*l) : OMBRIX_RET_ERROR;
  });
}

// A request with no payload and a plain wait.
ClientRequest simple(uint16_t command, ReplyWait wait = ReplyWait::reply_wait) {
  // Only the command and wait kind are set. Callers add payloads, parameters, output slots and
  // reply-reset afterwards.
  ClientRequest r;
  r.command = command;
  r.wait = wait;
  return r;
}

// Shared by AddPerson and EditPerson. The picture length is checked first. Then the record is
// copied into a local wire block, its text fields are converted to UTF-8, and the block and
// picture go as two payloads. The caller's record is only read.
int add_or_edit(OMBRIX_HANDLE session, uint16_t command, const OMBRIX_PERSON_RECORD* person,
                const void* picture) {
  if (person == nullptr) return OMBRIX_RET_ERROR;
  const size_t pictureLength = person->pictureLength;
  // This check comes before the pointer check, so an oversized length with a null picture reports
  // the picture error rather than OMBRIX_RET_ERROR.
  if (pictureLength > g::MAX_PERSON_PICTURE) return OMBRIX_RET_PICTURE_TOO_LONG;
  // A zero length accepts a null picture, and the second payload is then empty.
  if (picture == nullptr && pictureLength > 0) return OMBRIX_RET_ERROR;
  g::PersonRecord record;
  record.assign(bytes(person));
  // The conversion is done once, before the session lookup, so both bodies send the same converted
  // block.
  convert_fields(record.bytes.data(), record.SIZE, g::PersonRecord::TEXTS, TextDirection::to_utf8);
  return either(
      session,
      [&](CClientObj& c) {
        // Connected-in adds and edits wait a fixed 8000 ms instead of the default reply wait.
        ClientRequest r = simple(command, ReplyWait::fixed);
        r.fixedWaitMs = kLongWaitMs;
        r.payload = record.bytes.data();
        r.payloadLength = record.SIZE;
        r.payload2 = bytes(picture);
        r.payload2Length = pictureLength;
        return c.request(r);
      },
      [&](CLogonSession& l) {
        LogonRequest r;
        r.command = command;
        r.payload = record.bytes.data();
        r.payloadLength = record.SIZE;
        r.payload2 = bytes(picture);
        r.payload2Length = pictureLength;
        return l.exchange(r);
      });
}

// Door passwords travel as the whole block both ways.
int door_passwords(OMBRIX_HANDLE session, uint16_t command, void* block, bool readBack) {
  return client_only(session, [&](CClientObj& c) {
    if (block == nullptr) return OMBRIX_RET_ERROR;
    ClientRequest r = simple(command);
    r.payload = bytes(block);
    r.payloadLength = g::DOOR_PASSWORD_BLOCK_SIZE;
    if (readBack) r.slots.doorPasswords = bytes(block);
    return c.request(r);
  });
}

}  // namespace

extern "C" {

// Reads configuration command `type` into buffer. A null length leaves the copy kUnbounded. A
// negative *length counts as zero capacity, so -5 gives 0, while 300 gives 300.
OMBRIX_API int OMBRIX_CALL OMBRIX_GetServerConfig(OMBRIX_HANDLE session, int32_t type, void* buffer,
                                                  int32_t* length) {
  // The length, when given, bounds the copy; it is not written back.
  const size_t capacity = length ? static_cast<size_t>(*length > 0 ? *length : 0) : kUnbounded;
  // The type is sent as the gate command itself, so it must fit 16 bits, from 0 to 65535.
  if (type < 0 || type > 0xFFFF) return OMBRIX_RET_ERROR;
  return either(
      session,
      [&](CClientObj& c) {
        ClientRequest r = simple(static_cast<uint16_t>(type));
        r.slots.reply = bytes(buffer);
        r.slots.replyCapacity = capacity;
        return c.request(r);
      },
      [&](CLogonSession& l) {
        LogonRequest r;
        r.command = static_cast<uint32_t>(type);
        r.outputs.buffer = bytes(buffer);
        r.outputs.capacity = capacity;
        return l.exchange(r);
      });
}

// As with the getter, the type is the command. A null buffer is accepted only with length 0.
OMBRIX_API int OMBRIX_CALL OMBRIX_SetServerConfig(OMBRIX_HANDLE session, int32_t type, const void* buffer,
                                                  int32_t length) {
  if (type < 0 || type > 0xFFFF || length < 0 || (buffer == nullptr && length > 0))
    return OMBRIX_RET_ERROR;
  const uint16_t command = static_cast<uint16_t>(type);
  // For these commands the payload is dropped on both session kinds, whatever length was given.
  // The exception is the logged-on configuration text, whose block is built below regardless.
  const bool headerOnly = g::request_closes_after_header(command);
  return either(
      session,
      [&](CClientObj& c) {
        std::vector<uint8_t> data;
        if (!headerOnly) data.assign(bytes(buffer), bytes(buffer) + length);
        // The conversion runs in place on the local copy, so the caller's buffer keeps its own
        // encoding. The connected-in side sends exactly length bytes with no padding.
        if (command == g::CMD_SET_CONFIG_TEXT)
          convert_text(data.data(), data.size(), kConfigText, TextDirection::to_utf8);
        ClientRequest r = simple(command);
        r.payload = data.data();
        r.payloadLength = data.size();
        // The gate does not answer these; every other write is answered but
        // never forgot an earlier late reply.
        if (headerOnly || command == g::CMD_SET_CONFIG_TEXT || command == g::CMD_SET_CONFIG_30)
          r.wait = ReplyWait::none;
        else
          r.resetReply = false;
        return c.request(r);
      },
      [&](CLogonSession& l) {
        std::vector<uint8_t> data;
        // The logged-on text write is always 384 bytes. Shorter input is zero-padded and longer
        // input is cut. For example, 100 bytes become 100 bytes of text and 284 zeros, and 500
        // bytes become their first 384.
        if (command == g::CMD_SET_CONFIG_TEXT) {
          data.assign(kConfigTextBlock, 0);
          std::memcpy(data.data(), buffer, std::min<size_t>(length, kConfigTextBlock));
          convert_text(data.data(), data.size(), kConfigText, TextDirection::to_utf8);
        } else if (!headerOnly) {
          data.assign(bytes(buffer), bytes(buffer) + length);
        }
        LogonRequest r;
        r.command = command;
        r.payload = data.data();
        r.payloadLength = data.size();
        return l.exchange(r);
      });
}

// The caller's type is kept before any remapping. It is passed alongside the remapped condition
// with keepSearchType, so the session holds both the type sent and the type asked for.
OMBRIX_API int OMBRIX_CALL OMBRIX_SearchAll(OMBRIX_HANDLE session, const OMBRIX_SEARCH_CONDITION* condition,
                                            void* summary) {
  if (condition == nullptr) return OMBRIX_RET_ERROR;
  g::SearchCondition cond;
  cond.assign(bytes(condition));
  const int32_t keptType = static_cast<int32_t>(cond.type());
  convert_fields(cond.bytes.data(), cond.SIZE, g::SearchCondition::TEXTS, TextDirection::to_utf8);
  return either(
      session,
      [&](CClientObj& c) {
        // Connected-in rewrites turn 19 into 2, 18 into 7 and 20 into 1. Every other type goes
        // unchanged.
        switch (cond.type()) {
          case 19: cond.set_type(2); break;
          case 18: cond.set_type(7); break;
          case 20: cond.set_type(1); break;
          default: break;
        }
        // The appended length is read from the caller's condition. Anything above 1 MiB is refused
        // before sending, so 1048576 passes and 1048577 gives OMBRIX_RET_ERROR.
        if (cond.appended_length() > kMaxSearchAppended) return OMBRIX_RET_ERROR;
        ClientRequest r = simple(g::CMD_SEARCH_ALL, ReplyWait::fixed);
        r.fixedWaitMs = kLongWaitMs;
        r.payload = cond.bytes.data();
        r.payloadLength = cond.SIZE;
        r.zeroFill = cond.appended_length();
        // No capacity is given with the summary slot on this side.
        r.slots.reply = bytes(summary);
        r.keepSearchType = true;
        r.searchType = keptType;
        return c.request(r);
      },
      [&](CLogonSession& l) {
        // Logged-on rewrites differ: 17 becomes 4 and 18 becomes 7, while 19 and 20 go as given.
        // No appended zeros are sent.
        switch (cond.type()) {
          case 17: cond.set_type(4); break;
          case 18: cond.set_type(7); break;
          default: break;
        }
        LogonRequest r;
        r.command = g::CMD_SEARCH_ALL;
        r.payload = cond.bytes.data();
        r.payloadLength = cond.SIZE;
        r.outputs.buffer = bytes(summary);
        // Here the summary is bounded to SEARCH_SUMMARY_SIZE.
        r.outputs.capacity = g::SEARCH_SUMMARY_SIZE;
        r.keepSearchType = true;
        r.searchType = keptType;
        return l.exchange(r);
      });
}

// The item is sent as a READ_ITEM_SIZE block by both session kinds. No output buffer is named for
// the reply.
OMBRIX_API int OMBRIX_CALL OMBRIX_ReadDataItem(OMBRIX_HANDLE session, const void* item) {
  if (item == nullptr) return OMBRIX_RET_ERROR;
  return either(
      session,
      [&](CClientObj& c) {
        // The gate may take long to gather a block; the session ending is
        // what stops the wait.
        ClientRequest r = simple(g::CMD_READ_DATA_ITEM, ReplyWait::unlimited);
        r.resetReply = false;
        r.payload = bytes(item);
        r.payloadLength = g::READ_ITEM_SIZE;
        return c.request(r);
      },
      [&](CLogonSession& l) {
        LogonRequest r;
        r.command = g::CMD_READ_DATA_ITEM;
        r.payload = bytes(item);
        r.payloadLength = g::READ_ITEM_SIZE;
        return l.exchange(r);
      });
}

// Connected-in only. The value goes as the first parameter and no answer is awaited.
OMBRIX_API int OMBRIX_CALL OMBRIX_StopSearch(OMBRIX_HANDLE session, int32_t value) {
  return client_only(session, [&](CClientObj& c) {
    ClientRequest r = simple(g::CMD_STOP_SEARCH, ReplyWait::none);
    r.param1 = value;
    return c.request(r);
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_AddPerson(OMBRIX_HANDLE session, const OMBRIX_PERSON_RECORD* person,
                                            const void* picture) {
  return add_or_edit(session, g::CMD_ADD_PERSON, person, picture);
}

OMBRIX_API int OMBRIX_CALL OMBRIX_EditPerson(OMBRIX_HANDLE session, const OMBRIX_PERSON_RECORD* person,
                                             const void* picture) {
  return add_or_edit(session, g::CMD_EDIT_PERSON, person, picture);
}

OMBRIX_API int OMBRIX_CALL OMBRIX_DelPerson(OMBRIX_HANDLE session, int32_t personNumber, int32_t flag) {
  return client_only(session, [&](CClientObj& c) {
    // A nonzero flag picks the flagged delete command. The person number travels as the first
    // parameter, with the fixed 8000 ms wait.
    ClientRequest r = simple(flag ? g::CMD_DEL_PERSON_FLAGGED : g::CMD_DEL_PERSON, ReplyWait::fixed);
    r.fixedWaitMs = kLongWaitMs;
    r.param1 = personNumber;
    return c.request(r);
  });
}

// The list is a NUL-terminated text. The flag picks the command for both kinds, but each kind
// frames the text differently.
OMBRIX_API int OMBRIX_CALL OMBRIX_BatchDelPerson(OMBRIX_HANDLE session, const char* list, int32_t value,
                                                 int32_t flag) {
  if (list == nullptr) return OMBRIX_RET_ERROR;
  const uint16_t command = flag ? g::CMD_BATCH_DEL_PERSON_FLAGGED : g::CMD_BATCH_DEL_PERSON;
  const size_t textLength = std::strlen(list);
  return either(
      session,
      [&](CClientObj& c) {
        // The connected-in side sends the terminator too, so the cap counts it. A 524287-character
        // list is the longest accepted.
        if (textLength + 1 > kMaxBatchDeleteText) return OMBRIX_RET_ERROR;
        ClientRequest r = simple(command);
        r.resetReply = false;
        r.param1 = value;
        r.payload = bytes(list);
        r.payloadLength = textLength + 1;
        return c.request(r);
      },
      [&](CLogonSession& l) {
        LogonRequest r;
        r.command = command;
        r.payload = bytes(list);
        // The logged-on side sends the text without its terminator, followed by 32 zero bytes. The
        // value argument is not sent on this side.
        r.payloadLength = textLength;
        r.zeroFill = 32;
        return l.exchange(r);
      });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_GetUserInfoByID(OMBRIX_HANDLE session, int32_t personNumber,
                                                  OMBRIX_PERSON_RECORD* person, void* picture, int32_t mode) {
  return logon_only(session, [&](CLogonSession& l) {
    // Only mode 0 and mode 1 exist, and each has its own command. Any other mode gives
    // OMBRIX_RET_ERROR.
    if (mode != 0 && mode != 1) return OMBRIX_RET_ERROR;
    const uint16_t command = mode == 0 ? g::CMD_GET_USER_INFO : g::CMD_GET_USER_INFO_MODE1;
    // The request block starts zeroed. The command is stored at offset 8 and the person number at
    // offset 16. The reply fills the caller's record and picture through the output slots.
    uint8_t block[g::USER_INFO_REQUEST_SIZE] = {};
    g::store_u16(block + 8, command);
    g::store_u32(block + 16, static_cast<uint32_t>(personNumber));
    LogonRequest r;
    r.command = command;
    r.payload = block;
    r.payloadLength = sizeof block;
    r.outputs.person = reinterpret_cast<uint8_t*>(person);
    r.outputs.picture = bytes(picture);
    return l.exchange(r);
  });
}

// Connected-in only. The door number travels as the first parameter.
OMBRIX_API int OMBRIX_CALL OMBRIX_OpenDoor(OMBRIX_HANDLE session, int32_t door) {
  return client_only(session, [&](CClientObj& c) {
    ClientRequest r = simple(g::CMD_OPEN_DOOR);
    r.param1 = door;
    return c.request(r);
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_FacePictureOpenDoor(OMBRIX_HANDLE session, const void* picture,
                                                      int32_t length) {
  if (length < 0 || (picture == nullptr && length > 0)) return OMBRIX_RET_ERROR;
  // A negative length or a null picture with a positive length is refused before the session is
  // looked up.
  return either(
      session,
      [&](CClientObj& c) {
        if (static_cast<size_t>(length) > kMaxOpenDoorPicture) return OMBRIX_RET_ERROR;
        ClientRequest r = simple(g::CMD_FACE_PICTURE_OPEN_DOOR);
        r.payload = bytes(picture);
        r.payloadLength = static_cast<size_t>(length);
        return c.request(r);
      },
      [&](CLogonSession& l) {
        LogonRequest r;
        r.command = g::CMD_FACE_PICTURE_OPEN_DOOR;
        r.payload = bytes(picture);
        r.payloadLength = static_cast<size_t>(length);
        return l.exchange(r);
      });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_GetIPCParam(OMBRIX_HANDLE session, void* output) {
  return client_only(session, [&](CClientObj& c) {
    ClientRequest r = simple(g::CMD_GET_IPC_PARAM);
    r.resetReply = false;
    // No capacity accompanies this slot. The same holds for the entering-side variant below.
    r.slots.ipcParam = bytes(output);
    return c.request(r);
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_GetEnterIPCParam(OMBRIX_HANDLE session, void* output) {
  return client_only(session, [&](CClientObj& c) {
    ClientRequest r = simple(g::CMD_GET_ENTER_IPC_PARAM);
    r.resetReply = false;
    r.slots.enterIpcParam = bytes(output);
    return c.request(r);
  });
}

// Logged-on only. The type is written to the caller's pointer through the session's output slot.
OMBRIX_API int OMBRIX_CALL OMBRIX_GetDeviceType(OMBRIX_HANDLE session, int32_t* type) {
  return logon_only(session, [&](CLogonSession& l) {
    LogonRequest r;
    r.command = g::CMD_GET_DEVICE_TYPE;
    r.outputs.deviceType = type;
    return l.exchange(r);
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_GetAgeGenderWorkType(OMBRIX_HANDLE session, char* output) {
  return client_only(session, [&](CClientObj& c) {
    ClientRequest r = simple(g::CMD_GET_AGE_GENDER_WORK_TYPE);
    r.slots.reply = reinterpret_cast<uint8_t*>(output);
    // The reply copy is bounded to OMBRIX_AGE_GENDER_TEXT_SIZE bytes.
    r.slots.replyCapacity = OMBRIX_AGE_GENDER_TEXT_SIZE;
    return c.request(r);
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_GetPictureEigenValue(OMBRIX_HANDLE session, const void* picture,
                                                       int32_t length, void* output, int32_t* outputLength) {
  return logon_only(session, [&](CLogonSession& l) {
    // The lengths are checked inside the body, so an unknown handle gives OMBRIX_RET_ERROR before
    // they are looked at.
    if (length < 0 || (picture == nullptr && length > 0)) return OMBRIX_RET_ERROR;
    LogonRequest r;
    r.command = g::CMD_GET_PICTURE_EIGENVALUE;
    r.payload = bytes(picture);
    r.payloadLength = static_cast<size_t>(length);
    r.outputs.buffer = bytes(output);
    // The caller's length pointer is handed to the session together with the buffer.
    r.outputs.length = outputLength;
    return l.exchange(r);
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_AddMJPwd(OMBRIX_HANDLE session, const void* block) {
  return door_passwords(session, g::CMD_ADD_MJ_PWD, const_cast<void*>(block), false);
}

OMBRIX_API int OMBRIX_CALL OMBRIX_DeleteMJPwd(OMBRIX_HANDLE session, const void* block) {
  return door_passwords(session, g::CMD_DELETE_MJ_PWD, const_cast<void*>(block), false);
}

OMBRIX_API int OMBRIX_CALL OMBRIX_SearchMJPwd(OMBRIX_HANDLE session, void* block) {
  return door_passwords(session, g::CMD_SEARCH_MJ_PWD, block, true);
}

OMBRIX_API int OMBRIX_CALL OMBRIX_ClearMJPwd(OMBRIX_HANDLE session) {
  return client_only(session, [&](CClientObj& c) { return c.request(simple(g::CMD_CLEAR_MJ_PWD)); });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_Comparison(OMBRIX_HANDLE session, const void* picture1, const void* picture2,
                                             int32_t length1, int32_t length2, void* output) {
  return client_only(session, [&](CClientObj& c) {
    // Each picture may be empty with a null pointer. Both lengths also travel as the two
    // parameters, beside the two payloads.
    if (length1 < 0 || length2 < 0 || (picture1 == nullptr && length1 > 0) ||
        (picture2 == nullptr && length2 > 0))
      return OMBRIX_RET_ERROR;
    ClientRequest r = simple(g::CMD_COMPARISON);
    r.param1 = length1;
    r.param2 = length2;
    r.payload = bytes(picture1);
    r.payloadLength = static_cast<size_t>(length1);
    r.payload2 = bytes(picture2);
    r.payload2Length = static_cast<size_t>(length2);
    r.slots.comparison = bytes(output);
    return c.request(r);
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_GetDevSnapPic(OMBRIX_HANDLE session, void* picture, int32_t* length) {
  return client_only(session, [&](CClientObj& c) {
    ClientRequest r = simple(g::CMD_GET_SNAP_PICTURE);
    r.slots.snapshot = bytes(picture);
    // The caller's length pointer goes with the snapshot slot.
    r.slots.snapshotLength = length;
    return c.request(r);
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_Send485Data(OMBRIX_HANDLE session, const void* data, int32_t length) {
  return logon_only(session, [&](CLogonSession& l) {
    if (length < 0 || (data == nullptr && length > 0)) return OMBRIX_RET_ERROR;
    LogonRequest r;
    r.command = g::CMD_SEND_485_DATA;
    r.payload = bytes(data);
    r.payloadLength = static_cast<size_t>(length);
    return l.exchange(r);
  });
}

// Connected-in only. The request has no payload, no parameters and no output slot.
OMBRIX_API int OMBRIX_CALL OMBRIX_GetGroupInfo(OMBRIX_HANDLE session) {
  return client_only(session, [&](CClientObj& c) { return c.request(simple(g::CMD_GET_GROUP_INFO)); });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_GetMaxSimilarityPersonInfo(OMBRIX_HANDLE session, const void* picture,
                                                             int32_t length, OMBRIX_BEST_MATCH_RECORD* record,
                                                             void* matchPicture, int32_t* matchPictureLength) {
  return client_only(session, [&](CClientObj& c) {
    if (length < 0 || (picture == nullptr && length > 0)) return OMBRIX_RET_ERROR;
    ClientRequest r = simple(g::CMD_GET_MAX_SIMILARITY);
    r.payload = bytes(picture);
    r.payloadLength = static_cast<size_t>(length);
    // The record, the matching picture and its length all go to the caller's buffers through three
    // slots.
    r.slots.bestMatch = reinterpret_cast<uint8_t*>(record);
    r.slots.bestMatchPicture = bytes(matchPicture);
    r.slots.bestMatchPictureLength = matchPictureLength;
    return c.request(r);
  });
}

}  // extern "C"
