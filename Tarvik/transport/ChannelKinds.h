// Channel kinds and the command numbers the transport itself acts on. The
// object-level commands are named where the objects send them.
#pragma once

#include <cstdint>

namespace tarvik {

enum ChannelKind : int32_t {
    CHANNEL_NONE = 0,
    CHANNEL_CS_MAIN = 1,     // a device's main connection to the centre server
    CHANNEL_LOGON = 2,
    CHANNEL_VIDEO = 3,
    CHANNEL_TALK = 4,
    CHANNEL_VIEWPUSH = 5,
    CHANNEL_PICTURE = 6,
    CHANNEL_REC_SEARCH = 7,
    CHANNEL_REC_FILE = 8,
    CHANNEL_BROADCAST = 9,
};

enum Command : int32_t {
    CMD_OPEN_REPLY = 0,
    CMD_KEEPALIVE = 1,
    CMD_UPDATE = 2,
    CMD_TALK_DATA = 3,
    CMD_TALK_STOP = 4,
    CMD_EVENT_8 = 8,
    CMD_UDP_OPEN = 11,
    CMD_CS_CONNECT = 14,
    CMD_CS_LOGON = 15,
    CMD_CS_PREVIEW = 16,
    CMD_CS_TALK = 17,
    CMD_CS_BROADCAST = 18,
    CMD_EVENT_20 = 20,
    CMD_EVENT_21 = 21,
    CMD_CS_CHANNEL_CTRL = 22,
    CMD_FILE_OPEN = 23,
    CMD_FILE_CLOSE = 24,
    CMD_FILE_READ = 25,
    CMD_FILE_WRITE = 26,
    CMD_FILE_SEEK = 27,
    CMD_FILE_TELL = 28,
    CMD_FILE_EOF = 29,
    CMD_SEARCH_REC_NVS = 31,
    CMD_SEARCH_REC_FILE = 32,
    CMD_SEARCH_REC_FILE_EX = 50,
    CMD_FILE_OPEN_EX = 51,
    CMD_FILE_SEEK_EX = 52,
    CMD_FILE_SPEED = 53,
    CMD_FILE_STEP = 54,
    CMD_FILE_DATA = 55,
    CMD_FILE_DATA_2 = 56,
    CMD_CLOSE = 57,
    CMD_REPLY_FINAL = 58,
    CMD_REC_STATUS_OF_DAY = 59,
    CMD_UDP_RESEND = 99,
    CMD_EVENT_100 = 100,
    CMD_EVENT_101 = 101,
    CMD_EVENT_102 = 102,
    CMD_CAPTURE = 103,
    CMD_EVENT_104 = 104,
    CMD_EVENT_105 = 105,
    CMD_EVENT_106 = 106,
    CMD_EVENT_107 = 107,
    CMD_EVENT_PLATE = 108,
    CMD_EVENT_109 = 109,
    CMD_CAPTURE_EX = 110,
    CMD_EVENT_115 = 115,
    CMD_EVENT_120 = 120,
    CMD_CS_REC_SEARCH = 200,
    CMD_CS_REC_FILE = 201,
    CMD_PARAM_BASE = 1000,
    CMD_PARAM_PIECES = 1042,
};

// Every connection receives into one buffer of this size; a message that
// does not fit ends the connection.
inline constexpr int kReceiveBufferSize = 1234 * 1024;
inline constexpr int kMediaHeaderSize = 32;
// A raw talk packet: a 28-byte lead and a fixed payload.
inline constexpr int kRawTalkPayload = 92;
inline constexpr int kRawTalkMaxLength = 1024;
// Parameter replies of type 0 come in blocks of this size, indices 0 to 10.
inline constexpr int kParamBlockSize = 512;
inline constexpr int kParamBlockLast = 10;
inline constexpr int kParamPieceMax = 1024;

}  // namespace tarvik
