// The gate's TCP protocol: the 32-byte COMM_HEADER_S of connected-in sessions,
// the 172-byte request and 44-byte reply headers of per-request connections,
// the command numbers, and the fixed-layout records that travel as payloads.
//
// Everything is little-endian on the wire whatever the host is; encode and
// decode go through bytes, never through a struct's memory. Records that the
// SDK mostly passes through (person, event, best match, ...) are kept as their
// raw bytes with accessors for the fields either side has to touch, so bytes
// nobody here knows the meaning of survive a round trip untouched.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace protocol::gate {

// ---------------------------------------------------------------------------
// Byte helpers.

constexpr std::uint16_t load_u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
constexpr std::uint32_t load_u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
constexpr std::int32_t load_i32(const std::uint8_t* p) { return static_cast<std::int32_t>(load_u32(p)); }
constexpr void store_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
constexpr void store_u32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
constexpr void store_i32(std::uint8_t* p, std::int32_t v) { store_u32(p, static_cast<std::uint32_t>(v)); }

// A zero-terminated text field of a fixed size inside a record.
struct TextField {
    std::size_t offset;
    std::size_t size;
};

// The text up to the first NUL, never past the field (a gate may fill a field
// to the last byte without a terminator).
inline std::string read_text(const std::uint8_t* field, std::size_t size) {
    const void* nul = std::memchr(field, 0, size);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - field) : size;
    return std::string(reinterpret_cast<const char*>(field), n);
}

// Writes text zero-filled and always terminated. A text too long for the
// field is cut at a UTF-8 character boundary, so the receiver never sees half
// a character.
inline void write_text(std::uint8_t* field, std::size_t size, std::string_view text) {
    if (size == 0) return;
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    if (n < text.size()) {
        while (n > 0 && (static_cast<std::uint8_t>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), n);
}

// Raw bytes of a record of N bytes with typed access by offset.
template <std::size_t N>
struct ByteRecord {
    static constexpr std::size_t SIZE = N;
    std::array<std::uint8_t, N> bytes{};

    std::uint32_t u32(std::size_t offset) const { return load_u32(bytes.data() + offset); }
    void set_u32(std::size_t offset, std::uint32_t v) { store_u32(bytes.data() + offset, v); }
    std::string text(TextField f) const { return read_text(bytes.data() + f.offset, f.size); }
    void set_text(TextField f, std::string_view t) { write_text(bytes.data() + f.offset, f.size, t); }

    void encode(std::uint8_t* out) const { std::memcpy(out, bytes.data(), N); }
    // Takes N bytes at in.
    void assign(const std::uint8_t* in) { std::memcpy(bytes.data(), in, N); }
    friend bool operator==(const ByteRecord&, const ByteRecord&) = default;
};

// A record of type Record read from Record::SIZE bytes at in.
template <class Record>
Record decode_record(const std::uint8_t* in) {
    Record r;
    r.assign(in);
    return r;
}

// ---------------------------------------------------------------------------
// COMM_HEADER_S: in front of every message of a connected-in session.

inline constexpr std::uint32_t COMM_HEADER_START_MARK = 0x12345678;
inline constexpr std::uint32_t COMM_HEADER_END_MARK = 0x87654321;
inline constexpr std::size_t COMM_HEADER_SIZE = 32;

// Result words of replies; a gate may answer with codes of its own too.
inline constexpr std::uint16_t RET_SUCCESS = 1;
inline constexpr std::uint16_t RET_ERROR = 2;

struct COMM_HEADER_S {
    std::uint32_t startMark = COMM_HEADER_START_MARK;
    std::int32_t length = 0;   // payload bytes that follow; 0 none, negative ignored
    std::uint16_t command = 0;
    std::uint16_t result = 0;  // 0 in requests
    std::int32_t valueA = 0;   // file transfers: the part number
    std::int32_t param1 = 0;   // the count in a reply to CMD_IMPORT_REQ_COUNT
    std::int32_t param2 = 0;
    std::int32_t valueB = 0;   // file transfers: the number of parts
    std::uint32_t endMark = COMM_HEADER_END_MARK;

    bool marks_ok() const { return startMark == COMM_HEADER_START_MARK && endMark == COMM_HEADER_END_MARK; }
    friend bool operator==(const COMM_HEADER_S&, const COMM_HEADER_S&) = default;
};

constexpr void encode_comm_header(const COMM_HEADER_S& h, std::uint8_t* out) {
    store_u32(out + 0, h.startMark);
    store_i32(out + 4, h.length);
    store_u16(out + 8, h.command);
    store_u16(out + 10, h.result);
    store_i32(out + 12, h.valueA);
    store_i32(out + 16, h.param1);
    store_i32(out + 20, h.param2);
    store_i32(out + 24, h.valueB);
    store_u32(out + 28, h.endMark);
}
constexpr std::array<std::uint8_t, COMM_HEADER_SIZE> encode_comm_header(const COMM_HEADER_S& h) {
    std::array<std::uint8_t, COMM_HEADER_SIZE> bytes{};
    encode_comm_header(h, bytes.data());
    return bytes;
}
// Reads 32 bytes at in; the marks are left for the caller to judge.
constexpr COMM_HEADER_S decode_comm_header(const std::uint8_t* in) {
    COMM_HEADER_S h;
    h.startMark = load_u32(in + 0);
    h.length = load_i32(in + 4);
    h.command = load_u16(in + 8);
    h.result = load_u16(in + 10);
    h.valueA = load_i32(in + 12);
    h.param1 = load_i32(in + 16);
    h.param2 = load_i32(in + 20);
    h.valueB = load_i32(in + 24);
    h.endMark = load_u32(in + 28);
    return h;
}
// False (and out untouched) when fewer than 32 bytes are there.
constexpr bool decode_comm_header(std::span<const std::uint8_t> in, COMM_HEADER_S& out) {
    if (in.size() < COMM_HEADER_SIZE) return false;
    out = decode_comm_header(in.data());
    return true;
}

// A header with only a command, a result and a payload length; the usual
// shape of a request or an acknowledgement.
constexpr COMM_HEADER_S make_comm_header(std::uint16_t command, std::int32_t length = 0,
                                         std::uint16_t result = 0) {
    COMM_HEADER_S h;
    h.command = command;
    h.length = length;
    h.result = result;
    return h;
}

// The 32-byte blocks of the per-request batch delete (after the request
// header) and the user-information request have the COMM_HEADER_S shape
// without its marks.
constexpr COMM_HEADER_S make_unmarked_header(std::uint16_t command, std::int32_t length,
                                             std::int32_t param1 = 0) {
    COMM_HEADER_S h;
    h.startMark = 0;
    h.endMark = 0;
    h.command = command;
    h.length = length;
    h.param1 = param1;
    return h;
}

// ---------------------------------------------------------------------------
// Per-request connections: REQUEST_HEADER_S out, REPLY_HEADER_S back.

inline constexpr std::uint32_t REQUEST_MARK = 0x86423579;
inline constexpr std::size_t REQUEST_HEADER_SIZE = 172;
inline constexpr std::size_t REPLY_HEADER_SIZE = 44;
inline constexpr std::size_t CREDENTIAL_SIZE = 64;

struct REQUEST_HEADER_S {
    std::uint32_t mark = REQUEST_MARK;
    std::uint32_t command = 0;
    std::uint32_t length = 0;  // payload bytes that follow; the file size for CMD_UPGRADE
    std::array<std::uint8_t, CREDENTIAL_SIZE> userName{};  // UTF-8, zero-filled
    std::array<std::uint8_t, CREDENTIAL_SIZE> password{};  // UTF-8, zero-filled

    std::string user_name_text() const { return read_text(userName.data(), userName.size()); }
    std::string password_text() const { return read_text(password.data(), password.size()); }
    void set_user_name(std::string_view t) { write_text(userName.data(), userName.size(), t); }
    void set_password(std::string_view t) { write_text(password.data(), password.size(), t); }
    friend bool operator==(const REQUEST_HEADER_S&, const REQUEST_HEADER_S&) = default;
};

inline void encode_request_header(const REQUEST_HEADER_S& h, std::uint8_t* out) {
    std::memset(out, 0, REQUEST_HEADER_SIZE);
    store_u32(out + 0, h.mark);
    store_u32(out + 4, h.command);
    store_u32(out + 8, h.length);
    std::memcpy(out + 12, h.userName.data(), CREDENTIAL_SIZE);
    std::memcpy(out + 76, h.password.data(), CREDENTIAL_SIZE);
}
inline std::array<std::uint8_t, REQUEST_HEADER_SIZE> encode_request_header(const REQUEST_HEADER_S& h) {
    std::array<std::uint8_t, REQUEST_HEADER_SIZE> bytes{};
    encode_request_header(h, bytes.data());
    return bytes;
}
inline REQUEST_HEADER_S decode_request_header(const std::uint8_t* in) {
    REQUEST_HEADER_S h;
    h.mark = load_u32(in + 0);
    h.command = load_u32(in + 4);
    h.length = load_u32(in + 8);
    std::memcpy(h.userName.data(), in + 12, CREDENTIAL_SIZE);
    std::memcpy(h.password.data(), in + 76, CREDENTIAL_SIZE);
    return h;
}

struct REPLY_HEADER_S {
    std::uint32_t mark = REQUEST_MARK;
    std::uint32_t command = 0;
    std::uint32_t length = 0;  // unless a COMM_HEADER_S follows (reply_has_comm_header)
    std::array<std::uint8_t, 32> rest{};  // not read by the SDK

    friend bool operator==(const REPLY_HEADER_S&, const REPLY_HEADER_S&) = default;
};

inline void encode_reply_header(const REPLY_HEADER_S& h, std::uint8_t* out) {
    store_u32(out + 0, h.mark);
    store_u32(out + 4, h.command);
    store_u32(out + 8, h.length);
    std::memcpy(out + 12, h.rest.data(), h.rest.size());
}
inline std::array<std::uint8_t, REPLY_HEADER_SIZE> encode_reply_header(const REPLY_HEADER_S& h) {
    std::array<std::uint8_t, REPLY_HEADER_SIZE> bytes{};
    encode_reply_header(h, bytes.data());
    return bytes;
}
inline REPLY_HEADER_S decode_reply_header(const std::uint8_t* in) {
    REPLY_HEADER_S h;
    h.mark = load_u32(in + 0);
    h.command = load_u32(in + 4);
    h.length = load_u32(in + 8);
    std::memcpy(h.rest.data(), in + 12, h.rest.size());
    return h;
}

// ---------------------------------------------------------------------------
// Commands. A configuration read or write uses its type as the command; the
// types with a behaviour of their own are named here, the others travel as
// plain numbers.

inline constexpr std::uint16_t CMD_HEARTBEAT = 1;
inline constexpr std::uint16_t CMD_LOGON = 2;
inline constexpr std::uint16_t CMD_EVENT_PUSH = 3;
inline constexpr std::uint16_t CMD_SET_CONFIG_4 = 4;        // header only, no reply
inline constexpr std::uint16_t CMD_GET_IPC_PARAM = 7;
inline constexpr std::uint16_t CMD_GET_DEVICE_TYPE = 10;
inline constexpr std::uint16_t CMD_FACE_PICTURE_OPEN_DOOR = 11;
inline constexpr std::uint16_t CMD_GET_PICTURE_EIGENVALUE = 12;
inline constexpr std::uint16_t CMD_GET_SNAP_PICTURE = 13;
inline constexpr std::uint16_t CMD_GET_CONFIG_TEXT = 22;    // a 64-byte text
inline constexpr std::uint16_t CMD_SET_CONFIG_TEXT = 23;    // a 64-byte text first; no reply
inline constexpr std::uint16_t CMD_SET_CONFIG_30 = 30;      // no reply
inline constexpr std::uint16_t CMD_SET_CONFIG_31 = 31;      // header only, no reply
inline constexpr std::uint16_t CMD_ADD_PERSON = 32;
inline constexpr std::uint16_t CMD_DEL_PERSON = 33;
inline constexpr std::uint16_t CMD_EDIT_PERSON = 34;
inline constexpr std::uint16_t CMD_IMPORT_PERSON = 35;      // a batch of persons
inline constexpr std::uint16_t CMD_IMPORT_END = 36;
inline constexpr std::uint16_t CMD_IMPORT_REQ_COUNT = 37;
inline constexpr std::uint16_t CMD_LIST_IMPORT = 38;
inline constexpr std::uint16_t CMD_LIST_EXPORT = 39;
inline constexpr std::uint16_t CMD_DEL_PERSON_FLAGGED = 40;
inline constexpr std::uint16_t CMD_BATCH_DEL_PERSON = 41;
inline constexpr std::uint16_t CMD_BATCH_DEL_PERSON_FLAGGED = 42;
inline constexpr std::uint16_t CMD_GET_USER_INFO = 43;      // mode 0
inline constexpr std::uint16_t CMD_GET_USER_INFO_MODE1 = 44;
inline constexpr std::uint16_t CMD_OPEN_DOOR = 45;
inline constexpr std::uint16_t CMD_IMPORT_START = 46;
inline constexpr std::uint16_t CMD_LIST_EXPORT_START = 47;
inline constexpr std::uint16_t CMD_SEARCH_ALL = 48;
inline constexpr std::uint16_t CMD_READ_DATA_ITEM = 49;
inline constexpr std::uint16_t CMD_STOP_SEARCH = 50;
inline constexpr std::uint16_t CMD_UPGRADE = 64;
inline constexpr std::uint16_t CMD_UPGRADE_END = 65;
inline constexpr std::uint16_t CMD_LIST_EXPORT_DATA = 66;   // connected-in export and its parts
inline constexpr std::uint16_t CMD_GET_ENTER_IPC_PARAM = 80;
inline constexpr std::uint16_t CMD_GET_GROUP_TEN = 82;
inline constexpr std::uint16_t CMD_COMPARISON = 87;
inline constexpr std::uint16_t CMD_GET_AGE_GENDER_WORK_TYPE = 89;
inline constexpr std::uint16_t CMD_PLAYBACK_BY_TIME = 112;
inline constexpr std::uint16_t CMD_PLAYBACK_CONTROL = 113;
inline constexpr std::uint16_t CMD_PLAYBACK_STOP = 114;
inline constexpr std::uint16_t CMD_SEARCH_REC_FILE = 117;
inline constexpr std::uint16_t CMD_SEARCH_MJ_PWD = 128;
inline constexpr std::uint16_t CMD_ADD_MJ_PWD = 129;
inline constexpr std::uint16_t CMD_DELETE_MJ_PWD = 130;
inline constexpr std::uint16_t CMD_CLEAR_MJ_PWD = 131;
inline constexpr std::uint16_t CMD_GET_CONFIG_145 = 145;    // logged-on configuration read
inline constexpr std::uint16_t CMD_SEND_485_DATA = 148;
inline constexpr std::uint16_t CMD_GET_GROUP_INFO = 149;
inline constexpr std::uint16_t CMD_GET_MAX_SIMILARITY = 150;
inline constexpr std::uint16_t CMD_AUTOMATED_TEST_RESULT = 151;

// How a message that a gate sends on a connected-in session is taken.
enum class GateMessage {
    heartbeat,
    logon,
    event_push,
    reply_data,            // payload to the registered reply buffer
    reply_text,            // as reply_data, a 64-byte text converted first
    search_summary,
    search_results,
    group_ten,             // checked 800-byte block
    age_gender_text,       // checked text of at most 127 bytes
    ipc_param,
    enter_ipc_param,
    snapshot,
    comparison,
    door_passwords,
    best_match,
    count,                 // the count at header offset 16
    list_export_part,
    rec_file_list,
    group_info,
    test_report,
    acknowledgement,       // only wakes the waiting request
    other,                 // nothing but the stored result word
};

constexpr GateMessage classify_gate_message(std::uint16_t command) {
    switch (command) {
        case CMD_HEARTBEAT: return GateMessage::heartbeat;
        case CMD_LOGON: return GateMessage::logon;
        case CMD_EVENT_PUSH: return GateMessage::event_push;
        case 5: case 8: case 16: case 18: case 20: case 24: case 26: case 28: case 84: case 97: case 99:
            return GateMessage::reply_data;
        case CMD_GET_CONFIG_TEXT: return GateMessage::reply_text;
        case CMD_SEARCH_ALL: return GateMessage::search_summary;
        case CMD_READ_DATA_ITEM: return GateMessage::search_results;
        case CMD_GET_GROUP_TEN: return GateMessage::group_ten;
        case CMD_GET_AGE_GENDER_WORK_TYPE: return GateMessage::age_gender_text;
        case CMD_GET_IPC_PARAM: return GateMessage::ipc_param;
        case CMD_GET_ENTER_IPC_PARAM: return GateMessage::enter_ipc_param;
        case CMD_GET_SNAP_PICTURE: return GateMessage::snapshot;
        case CMD_COMPARISON: return GateMessage::comparison;
        case CMD_SEARCH_MJ_PWD: return GateMessage::door_passwords;
        case CMD_GET_MAX_SIMILARITY: return GateMessage::best_match;
        case CMD_IMPORT_REQ_COUNT: return GateMessage::count;
        case CMD_LIST_EXPORT_DATA: return GateMessage::list_export_part;
        case CMD_SEARCH_REC_FILE: return GateMessage::rec_file_list;
        case CMD_GET_GROUP_INFO: return GateMessage::group_info;
        case CMD_AUTOMATED_TEST_RESULT: return GateMessage::test_report;
        case 6: case 9: case 11: case 17: case 19: case 21: case 23: case 25: case 27: case 29: case 30:
        case 32: case 33: case 34: case 35: case 36: case 40: case 41: case 42: case 45: case 46:
        case 64: case 65: case 81: case 83: case 85: case 98: case 100: case 113: case 114:
        case 129: case 130: case 131:
            return GateMessage::acknowledgement;
        default: return GateMessage::other;
    }
}

// Per-request replies of these commands carry a COMM_HEADER_S after the reply
// header, and the payload length, result word and count come from it.
constexpr bool reply_has_comm_header(std::uint32_t command) {
    switch (command) {
        case 12: case 32: case 35: case 37: case 43: case 44: case 46: case 47: case 48: case 49:
            return true;
        default: return false;
    }
}

// Per-request commands after which the SDK closes without reading a reply:
// after the header alone (4, 31) or after the payload (the others).
constexpr bool request_closes_after_header(std::uint32_t command) {
    return command == CMD_SET_CONFIG_4 || command == CMD_SET_CONFIG_31;
}
constexpr bool request_closes_after_payload(std::uint32_t command) {
    switch (command) {
        case CMD_SET_CONFIG_TEXT: case CMD_SET_CONFIG_30: case CMD_BATCH_DEL_PERSON:
        case CMD_BATCH_DEL_PERSON_FLAGGED: case CMD_SEND_485_DATA:
            return true;
        default: return false;
    }
}

// ---------------------------------------------------------------------------
// Payload records.

// Payloads up to this size fit the receive loop's own buffer.
inline constexpr std::size_t RECEIVE_BUFFER_SIZE = 66560;
// Pictures of add and edit beyond this are refused before anything is sent.
inline constexpr std::size_t MAX_PERSON_PICTURE = 0x800000;

// What a gate sends with CMD_LOGON. 260 bytes.
struct LogonRecord : ByteRecord<260> {
    static constexpr TextField TEXT0{0, 64};
    static constexpr TextField PEER_ADDRESS{64, 60};  // written by the SDK as dotted text
    static constexpr TextField TEXT128{128, 32};
    static constexpr std::array<TextField, 2> CONVERTED_TEXTS{TEXT0, TEXT128};
};

// A person; on the wire its picture follows it directly. 512 bytes.
struct PersonRecord : ByteRecord<512> {
    static constexpr std::array<TextField, 4> TEXTS{{{8, 32}, {152, 32}, {184, 72}, {256, 64}}};
    static constexpr std::size_t PICTURE_LENGTH_OFFSET = 328;
    std::uint32_t picture_length() const { return u32(PICTURE_LENGTH_OFFSET); }
    void set_picture_length(std::uint32_t n) { set_u32(PICTURE_LENGTH_OFFSET, n); }
};

// An event; its two attachments follow it in order. 576 bytes.
struct EventRecord : ByteRecord<576> {
    // All six in pushed events; searches leave the one at 80 alone.
    static constexpr std::array<TextField, 6> PUSHED_TEXTS{
        {{36, 32}, {80, 32}, {180, 32}, {212, 72}, {284, 64}, {527, 13}}};
    static constexpr std::array<TextField, 5> SEARCH_TEXTS{{{36, 32}, {180, 32}, {212, 72}, {284, 64}, {527, 13}}};
    static constexpr std::size_t ATTACHMENT1_LENGTH_OFFSET = 540;
    static constexpr std::size_t ATTACHMENT2_LENGTH_OFFSET = 544;
    std::uint32_t attachment1_length() const { return u32(ATTACHMENT1_LENGTH_OFFSET); }
    std::uint32_t attachment2_length() const { return u32(ATTACHMENT2_LENGTH_OFFSET); }
    void set_attachment_lengths(std::uint32_t first, std::uint32_t second) {
        set_u32(ATTACHMENT1_LENGTH_OFFSET, first);
        set_u32(ATTACHMENT2_LENGTH_OFFSET, second);
    }
};

// Event pushes (CMD_EVENT_PUSH): a u32 type, then what the type says.
inline constexpr std::uint32_t EVENT_PUSH_RECORD = 0;   // EventRecord at 4, data from 580
inline constexpr std::uint32_t EVENT_PUSH_TYPE1 = 1;    // 64 bytes at 4, data from 68
inline constexpr std::uint32_t EVENT_PUSH_TYPE9 = 9;    // nothing handed on
inline constexpr std::size_t EVENT_PUSH_RECORD_OFFSET = 4;
inline constexpr std::size_t EVENT_PUSH_RECORD_DATA_OFFSET = 580;
inline constexpr std::size_t EVENT_PUSH_TYPE1_DATA_OFFSET = 68;

// The condition of a search (CMD_SEARCH_ALL). 256 bytes.
struct SearchCondition : ByteRecord<256> {
    static constexpr std::size_t TYPE_OFFSET = 0;
    static constexpr std::array<TextField, 2> TEXTS{{{28, 32}, {140, 64}}};
    // A connected-in search adds this u32 to the payload length it announces.
    static constexpr std::size_t APPENDED_LENGTH_OFFSET = 212;
    std::uint32_t type() const { return u32(TYPE_OFFSET); }
    void set_type(std::uint32_t t) { set_u32(TYPE_OFFSET, t); }
    std::uint32_t appended_length() const { return u32(APPENDED_LENGTH_OFFSET); }
};

// Search results of kept type 1: 64 bytes and as many more as offset 16 says.
inline constexpr std::size_t SEARCH_RECORD64_SIZE = 64;
inline constexpr std::size_t SEARCH_RECORD64_EXTRA_LENGTH_OFFSET = 16;
// Search results of kept type 3: 96 bytes with one text.
inline constexpr std::size_t SEARCH_RECORD96_SIZE = 96;
inline constexpr TextField SEARCH_RECORD96_TEXT{16, 64};

// The summary a logged-on search answers with.
inline constexpr std::size_t SEARCH_SUMMARY_SIZE = 32;
// OMBRIX_ReadDataItem's argument and the user-information request block.
inline constexpr std::size_t READ_ITEM_SIZE = 32;
inline constexpr std::size_t USER_INFO_REQUEST_SIZE = 32;

// The best match of CMD_GET_MAX_SIMILARITY; its picture follows. 1024 bytes.
struct BestMatchRecord : ByteRecord<1024> {
    static constexpr std::array<TextField, 6> TEXTS{
        {{8, 32}, {52, 32}, {152, 32}, {184, 72}, {256, 64}, {499, 13}}};
};

// Ten groups at once (CMD_GET_GROUP_TEN). 800 bytes.
struct GroupTenBlock : ByteRecord<800> {
    static constexpr std::size_t GROUPS = 10;
    static constexpr std::size_t LEADING_OFFSET = 0;
    static constexpr std::size_t TEXTS_OFFSET = 40;
    static constexpr std::size_t TEXT_SIZE = 32;
    static constexpr std::size_t TRAILING_OFFSET = 360;
    static constexpr TextField text_field(std::size_t i) { return {TEXTS_OFFSET + i * TEXT_SIZE, TEXT_SIZE}; }
    std::uint32_t leading(std::size_t i) const { return u32(LEADING_OFFSET + 4 * i); }
    std::uint32_t trailing(std::size_t i) const { return u32(TRAILING_OFFSET + 4 * i); }
    void set_leading(std::size_t i, std::uint32_t v) { set_u32(LEADING_OFFSET + 4 * i, v); }
    void set_trailing(std::size_t i, std::uint32_t v) { set_u32(TRAILING_OFFSET + 4 * i, v); }
};

// An automated test report (CMD_AUTOMATED_TEST_RESULT); its data follows.
struct TestReport : ByteRecord<512> {
    static constexpr std::size_t DATA_LENGTH_OFFSET = 116;
    static constexpr std::size_t MAX_DATA = 59392;
    std::uint32_t data_length() const { return u32(DATA_LENGTH_OFFSET); }
    void set_data_length(std::uint32_t n) { set_u32(DATA_LENGTH_OFFSET, n); }
};

inline constexpr std::size_t DOOR_PASSWORD_BLOCK_SIZE = 10244;
inline constexpr std::size_t AGE_GENDER_TEXT_MAX = 127;

// Record files and playback.
inline constexpr std::size_t PLAYBACK_REQUEST_SIZE = 64;
inline constexpr std::size_t PLAYBACK_MODE_OFFSET = 4;
inline constexpr std::size_t REC_FILE_SEARCH_REQUEST_SIZE = 32;
inline constexpr std::size_t REC_FILE_ENTRY_SIZE = 752;
inline constexpr std::size_t PLAYBACK_FRAME_HEAD_SIZE = 12;
inline constexpr std::size_t PLAYBACK_FRAME_LENGTH_OFFSET = 4;
inline constexpr std::size_t PLAYBACK_BUFFER_SIZE = 0x300000;
inline constexpr std::uint16_t PLAYBACK_PORT = 6021;

// ---------------------------------------------------------------------------
// Person list files and the logged-on list transfer.

// The index file beside the part files. 512 bytes.
struct ListIndex : ByteRecord<512> {
    static constexpr std::uint32_t START_MARK = 0x99887766;
    static constexpr std::uint32_t END_MARK = 0x66778899;
    static constexpr std::size_t PARTS_OFFSET = 4;
    static constexpr std::size_t TOTAL_OFFSET = 72;
    static ListIndex make(std::uint32_t parts, std::uint32_t total) {
        ListIndex r;
        r.set_u32(0, START_MARK);
        r.set_u32(508, END_MARK);
        r.set_u32(PARTS_OFFSET, parts);
        r.set_u32(TOTAL_OFFSET, total);
        return r;
    }
    bool marks_ok() const { return u32(0) == START_MARK && u32(508) == END_MARK; }
    std::uint32_t parts() const { return u32(PARTS_OFFSET); }
    std::uint32_t total() const { return u32(TOTAL_OFFSET); }
};

inline constexpr std::size_t LIST_PART_LIMIT = 0x1F400000;
// One list entry: a 512-byte head and a 65536-byte body, each framed by the
// COMM_HEADER_S marks at its first and last u32.
inline constexpr std::size_t LIST_ENTRY_HEAD_SIZE = 512;
inline constexpr std::size_t LIST_ENTRY_BODY_SIZE = 65536;
inline constexpr std::size_t LIST_ENTRY_SIZE = LIST_ENTRY_HEAD_SIZE + LIST_ENTRY_BODY_SIZE;

inline bool list_entry_marks_ok(const std::uint8_t* entry) {
    const std::uint8_t* body = entry + LIST_ENTRY_HEAD_SIZE;
    return load_u32(entry) == COMM_HEADER_START_MARK && load_u32(entry + LIST_ENTRY_HEAD_SIZE - 4) == COMM_HEADER_END_MARK &&
           load_u32(body) == COMM_HEADER_START_MARK && load_u32(body + LIST_ENTRY_BODY_SIZE - 4) == COMM_HEADER_END_MARK;
}
inline void mark_list_entry(std::uint8_t* entry) {
    std::uint8_t* body = entry + LIST_ENTRY_HEAD_SIZE;
    store_u32(entry, COMM_HEADER_START_MARK);
    store_u32(entry + LIST_ENTRY_HEAD_SIZE - 4, COMM_HEADER_END_MARK);
    store_u32(body, COMM_HEADER_START_MARK);
    store_u32(body + LIST_ENTRY_BODY_SIZE - 4, COMM_HEADER_END_MARK);
}

// A 40-byte block of a list-transfer message; only three words carry meaning.
//   block A: word0 = message type or state, word4 = block B + data length;
//   block B: word4 = data length (from the SDK), word8 = entries (from the gate);
//   acknowledgement and answer blocks: word0 = status, word8 = capacity.
inline constexpr std::size_t TRANSFER_BLOCK_SIZE = 40;
struct TransferBlock {
    std::uint32_t word0 = 0;
    std::uint32_t word4 = 0;
    std::uint32_t word8 = 0;
    friend bool operator==(const TransferBlock&, const TransferBlock&) = default;
};
inline void encode_transfer_block(const TransferBlock& b, std::uint8_t* out) {
    std::memset(out, 0, TRANSFER_BLOCK_SIZE);
    store_u32(out + 0, b.word0);
    store_u32(out + 4, b.word4);
    store_u32(out + 8, b.word8);
}
inline TransferBlock decode_transfer_block(const std::uint8_t* in) {
    return TransferBlock{load_u32(in + 0), load_u32(in + 4), load_u32(in + 8)};
}

inline constexpr std::uint32_t TRANSFER_START = 1;
inline constexpr std::uint32_t TRANSFER_DATA = 2;
inline constexpr std::uint32_t TRANSFER_END = 3;
inline constexpr std::uint32_t TRANSFER_ACK_STORED = 7;
inline constexpr std::uint32_t TRANSFER_ACK_SHORT = 8;
inline constexpr std::uint32_t TRANSFER_GO_AHEAD = 1;
inline constexpr std::uint32_t TRANSFER_REFUSED = 5;

// ---------------------------------------------------------------------------
// Talk: the answer to a gate's opening request (after a COMM_HEAD).

inline constexpr std::size_t TALK_OPENING_SIZE = 112;
inline constexpr std::int32_t TALK_CONNECTION_TYPE = 2;
inline constexpr std::array<TextField, 3> TALK_OPENING_TEXTS{{{12, 17}, {29, 17}, {46, 17}}};
inline constexpr std::size_t TALK_ANSWER_SIZE = 152;

// values: the four audio values in OMBRIX_SetTalkConfig's order.
inline std::array<std::uint8_t, TALK_ANSWER_SIZE> encode_talk_answer(const std::array<std::uint32_t, 4>& values) {
    std::array<std::uint8_t, TALK_ANSWER_SIZE> b{};
    store_u32(b.data() + 132, 66);
    store_u32(b.data() + 136, values[0]);
    store_u32(b.data() + 140, values[1]);
    store_u32(b.data() + 144, values[3]);
    store_u32(b.data() + 148, values[2]);
    return b;
}
inline constexpr std::array<std::uint32_t, 4> TALK_DEFAULT_VALUES{3, 1, 8000, 16};

}  // namespace protocol::gate
