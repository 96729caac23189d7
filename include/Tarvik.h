/*
 * Tarvik.h - the video-server SDK (libTarvik.so).
 *
 * Plain C, usable from C and C++. Every function returns an int result
 * (SNET_RET_OK on success) unless its comment says otherwise.
 *
 * Handles name library objects; pass them back unchanged. Records that the
 * application and the library exchange are plain structs. The layouts were
 * fixed on 32-bit builds, where every field is 4 bytes or a byte array; on
 * 64-bit builds the fields that carry a handle, a callback, a user pointer or
 * a context value are pointer-sized, so those records grow and the fields
 * after them move. Each record says which of its fields widen, and the
 * asserts below each record pin both layouts, so that a change to a record
 * can never slip through unnoticed.
 *
 * Callbacks and window messages arrive on library threads (connection
 * receive threads, broadcast and update threads). They hold up the
 * connection that delivered them, so they must return quickly; a callback
 * that calls back into its own object fails with the time-out result
 * instead of waiting for itself.
 */
#ifndef TARVIK_H
#define TARVIK_H

#include <stddef.h>
#include <stdint.h>

/* Calling convention of every export and callback. The library was first
 * built for 32-bit Windows with callee-pops calls; on Linux the platform's
 * one convention is used. */
#if defined(_WIN32) && !defined(_WIN64)
#define SNET_CALL __stdcall
#else
#define SNET_CALL
#endif

/* The library is built with hidden visibility and TARVIK_BUILD defined, so
 * these declarations are the only symbols it shows. */
#if defined(TARVIK_BUILD) && defined(__GNUC__)
#define SNET_API __attribute__((visibility("default")))
#else
#define SNET_API
#endif

/* Layout checks. C99 has no static assertion, so there a negative array
 * size does the job. */
#if defined(__cplusplus)
#define SNET_LAYOUT_ASSERT(cond, tag) static_assert(cond, #tag)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define SNET_LAYOUT_ASSERT(cond, tag) _Static_assert(cond, #tag)
#else
#define SNET_LAYOUT_ASSERT(cond, tag) typedef char snet_layout_##tag[(cond) ? 1 : -1]
#endif

#if UINTPTR_MAX == 0xffffffffu
#define SNET_PICK(on32, on64) (on32)
#elif UINTPTR_MAX == 0xffffffffffffffffu
#define SNET_PICK(on32, on64) (on64)
#else
#error "Tarvik.h supports 32-bit and 64-bit pointers only"
#endif

#define SNET_ASSERT_SIZE(type, on32, on64) \
    SNET_LAYOUT_ASSERT(sizeof(type) == SNET_PICK(on32, on64), type##_size)
#define SNET_ASSERT_OFFSET(type, field, on32, on64) \
    SNET_LAYOUT_ASSERT(offsetof(type, field) == SNET_PICK(on32, on64), type##_##field)

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Handles and the notification window
 * ------------------------------------------------------------------------ */

/* Every library object: logon, live channel, talk, broadcast client,
 * picture channel, view push, record search, record file. */
typedef void* SNET_HANDLE;

/* The application's notification window. On Linux there is no window
 * system to post to, so the application owns this small record and the
 * library calls it wherever a window message would go:
 *
 *   post  queues the message and returns at once. Used for events, data and
 *         progress messages. Their records live in the logon object and stay
 *         valid until a later message of the same kind reuses the slot (event
 *         rings keep the four most recent) or the logon is deleted; copy what
 *         must outlive that. Returns non-zero when the message was queued.
 *   send  returns only when the message has been handled. Used for close
 *         messages and QZMSG_BROADCAST_FAIL, whose record is freed as soon
 *         as send returns.
 *
 * message is the number given to SNET_Startup, code a QZMSG_ value and
 * record the message's record. Both run on library threads. The record must
 * outlive every object that was given it. Pointer-sized: every field. */
typedef struct SNET_NOTIFY_WINDOW {
    int (SNET_CALL *post)(void* context, uint32_t message, int32_t code, void* record);
    void (SNET_CALL *send)(void* context, uint32_t message, int32_t code, void* record);
    void* context;
} SNET_NOTIFY_WINDOW;
SNET_ASSERT_SIZE(SNET_NOTIFY_WINDOW, 12, 24);
SNET_ASSERT_OFFSET(SNET_NOTIFY_WINDOW, send, 4, 8);
SNET_ASSERT_OFFSET(SNET_NOTIFY_WINDOW, context, 8, 16);

/* A window argument: the address of the application's record, or 0 for
 * none (open calls then keep the window given to SNET_Startup). */
typedef SNET_NOTIFY_WINDOW* SNET_HWND;

/* ------------------------------------------------------------------------
 * Result codes
 * ------------------------------------------------------------------------ */

#define SNET_RET_OK                0
#define SNET_RET_FAILED            1     /* fault caught, no discovery object, not started, ... */
#define SNET_RET_NOT_PROVIDED      2     /* the relay family */
#define SNET_RET_REFUSED           10    /* credentials refused scrambled and plain */
#define SNET_RET_CONFIG_BUSY       18    /* another parameter request runs on this logon */
#define SNET_RET_CONFIG_NO_REPLY   19    /* parameter write: no reply, or another command */
#define SNET_RET_INVALID           100   /* null or too long argument, unresolvable address, bad handle */
#define SNET_RET_TIMEOUT           102   /* no reply within the reply wait */
#define SNET_RET_SEND_FAILED       103   /* a request (or UDP session) could not be sent or started */
#define SNET_RET_NOT_REGISTERED    104   /* centre mode: the device is not registered */
#define SNET_RET_TOO_LONG          105   /* length above the limit, or the caller's buffer is too small */
#define SNET_RET_UPDATE_SESSION    106   /* the logon's session value does not allow updates */
#define SNET_RET_UPDATE_FILE       110   /* the update file cannot be opened or does not suit the device */
#define SNET_RET_CREATE_FAILED     120   /* the connection or the object could not be created */
#define SNET_RET_CONNECTION_LOST   996   /* the connection was lost before the reply */
#define SNET_RET_NO_OBJECT         997   /* centre mode: the device answered without an object */
#define SNET_RET_CONNECT_FAILED    998   /* the TCP connection could not be opened */
#define SNET_RET_OPEN_FAULT        999   /* a fault was caught while opening */
#define SNET_RET_CHANNEL_ATTACHED  11111 /* SNET_CS_OpenChannel: the channel is already open */
/* A failed send of an open request returns the transport's send result
 * plus this offset, so such results are always below 0. */
#define SNET_RET_SEND_OFFSET       (-10000)

/* SNET_ViewPushSend returns the frame length on success, else one of these. */
#define SNET_VIEWPUSH_BAD_FRAME    (-1)  /* null frame or shorter than 12 bytes */
#define SNET_VIEWPUSH_INVALID      (-2)  /* invalid handle */
#define SNET_VIEWPUSH_SEND_FAILED  (-3)
#define SNET_VIEWPUSH_FAULT        (-999)

/* ------------------------------------------------------------------------
 * Message codes (the code of every message and message callback call)
 * ------------------------------------------------------------------------ */

#define QZMSG_LOGON_CLOSE       0   /* SNET_SERVER_INFO, sent */
#define QZMSG_VIDEOCHN_CLOSE    1   /* SNET_CHANNEL_INFO, sent */
#define QZMSG_TALK_CLOSE        2   /* SNET_TALK_INFO, sent */
#define QZMSG_CMD8_EVENT        3   /* SNET_CMD8_EVENT */
#define QZMSG_UPDATE_PROGRESS   4   /* SNET_UPDATE_PROGRESS */
#define QZMSG_UPDATE_STATE      5   /* SNET_UPDATE_PROGRESS */
#define QZMSG_BROADCAST_FAIL    6   /* SNET_BROADCAST_CLIENT_INFO, sent */
#define QZMSG_BROADCAST_CLOSE   7   /* SNET_BROADCAST_CLIENT_INFO, sent */
#define QZMSG_CMD20_DATA        8   /* SNET_CMD20_DATA */
#define QZMSG_CMD21_EVENT       9   /* SNET_CMD21_EVENT */
#define QZMSG_CMD100_EVENT      10  /* SNET_CMD8_EVENT */
#define QZMSG_CMD102_EVENT      11  /* SNET_CMD101_EVENT */
#define QZMSG_CMD101_EVENT      12  /* SNET_CMD101_EVENT */
#define QZMSG_PICCHN_CLOSE      13  /* SNET_PICTURE_INFO, sent */
/* 14 to 19 are not used. */
#define QZMSG_CMD104_EVENT      20  /* SNET_CMD104_EVENT */
#define QZMSG_RECFILE_CLOSE     21  /* SNET_PLAYBACK_RECORD, sent */
#define QZMSG_VIEWPUSH_CLOSE    22  /* SNET_VIEWPUSH_INFO, sent */
#define QZMSG_CMD105_EVENT      23  /* SNET_CMD105_EVENT */
#define QZMSG_CMD106_EVENT      24  /* SNET_CMD105_EVENT */
#define QZMSG_CMD107_EVENT      25  /* SNET_CMD107_EVENT */
#define QZMSG_CMD109_EVENT      26  /* SNET_CMD109_EVENT */
#define QZMSG_PLATE_RESULT      27  /* SNET_PLATE_EVENT */
#define QZMSG_CMD120_EVENT      28  /* SNET_CMD120_EVENT */
#define QZMSG_CMD115_EVENT      29  /* SNET_CMD115_EVENT */

/* ------------------------------------------------------------------------
 * Other values the interface uses
 * ------------------------------------------------------------------------ */

/* SNET_CLIENT_INFO.transport */
#define SNET_TRANSPORT_TCP        0
#define SNET_TRANSPORT_UDP        1
#define SNET_TRANSPORT_MULTICAST  2

/* Frame type: byte 3 of a frame's own header (and of a media header's
 * copy of it). */
#define SNET_FRAME_OTHER  12   /* a video frame that is not a key frame */
#define SNET_FRAME_AUDIO  13
#define SNET_FRAME_KEY    14

/* The format code of an unknown picture size; also, given to
 * SNET_BroadcastSend, "every client that reported format 0". */
#define SNET_FORMAT_UNKNOWN  0xFFFF

/* SNET_FILE_DATA_CALLBACK kind */
#define SNET_FILE_DATA_RAW    0   /* a raw-data record or block */
#define SNET_FILE_DATA_FRAME  1   /* an assembled media frame or audio packet */

/* SNET_UPDATE_PROGRESS.value: the end of an upload (progress) and of the
 * server's handling (state); -1 is the server's failure state. */
#define SNET_UPDATE_DONE    100
#define SNET_UPDATE_FAILED  (-1)

/* SNET_CHECKUSER_CALLBACK events and the result that refuses a device. */
#define SNET_CHECKUSER_OFFLINE   0
#define SNET_CHECKUSER_REGISTER  1
#define SNET_CHECKUSER_REFUSE    (-1)

/* SNET_CS_SetIPv6 families */
#define SNET_FAMILY_IPV4  4
#define SNET_FAMILY_IPV6  6

/* Sizes of the result records given to the search callbacks. */
#define SNET_REC_FILE_RECORD_SIZE   432  /* SNET_SearchRecFile, begins with the file name */
#define SNET_REC_TIME_RECORD_SIZE   20   /* SNET_SearchRecFileEX, followed by its "start-end" text */
#define SNET_REC_DAY_ENTRY_SIZE     8    /* SNET_GetRecStatusOfDay */

/* ------------------------------------------------------------------------
 * Media
 * ------------------------------------------------------------------------ */

/* Media descriptor of a channel: seven 32-bit values. */
typedef struct SNET_MEDIA_DESC {
    int32_t videoFormat;      /* video format code, SNET_FORMAT_UNKNOWN for other sizes */
    int32_t height;
    int32_t width;
    int32_t audioFormat;
    int32_t audioChannels;
    int32_t audioBits;        /* bits per sample */
    int32_t audioSampleRate;  /* samples per second */
} SNET_MEDIA_DESC;
SNET_ASSERT_SIZE(SNET_MEDIA_DESC, 28, 28);

/* The 32-byte header in front of every piece of a media frame, as servers
 * send it and as SNET_ViewPushSend sends it. A video frame travels in pieces
 * of 1024 bytes (the last shorter), piece i at frame offset i * 1024; an
 * audio frame is one piece of at most 1400 bytes. No field widens. */
typedef struct SNET_MEDIA_HEADER {
    uint32_t magic;           /* 0x4567 */
    int32_t  frameNo;
    int32_t  pieceIndex;      /* from 0 */
    int32_t  pieceCount;
    uint8_t  frameHead[12];   /* the frame's own first 12 bytes; [3] is the frame type */
    int32_t  payloadSize;
} SNET_MEDIA_HEADER;
SNET_ASSERT_SIZE(SNET_MEDIA_HEADER, 32, 32);
SNET_ASSERT_OFFSET(SNET_MEDIA_HEADER, payloadSize, 28, 28);

/* Sixteen address bytes, handed by value to SNET_SEARCH6_CALLBACK. */
typedef struct SNET_IPV6_ADDR {
    uint8_t bytes[16];
} SNET_IPV6_ADDR;
SNET_ASSERT_SIZE(SNET_IPV6_ADDR, 16, 16);

/* ------------------------------------------------------------------------
 * Callbacks
 * ------------------------------------------------------------------------ */

/* Every message when registered with SNET_MessageCallback (window messages
 * are then not used). record is valid only during the call. */
typedef void (SNET_CALL *SNET_MESSAGE_CALLBACK)(int32_t code, void* record, void* user);

/* Live channel: one complete frame (beginning with the server's frame
 * header) or one audio frame. format is the channel's video or audio format
 * code; frame and media are valid only during the call. */
typedef void (SNET_CALL *SNET_DATA_CALLBACK)(SNET_HANDLE channel, const void* frame,
                                             void* context, void* user, int32_t format,
                                             const SNET_MEDIA_DESC* media);

/* Record file played with SNET_OpenFileEx. kind is SNET_FILE_DATA_FRAME or
 * SNET_FILE_DATA_RAW. */
typedef void (SNET_CALL *SNET_FILE_DATA_CALLBACK)(SNET_HANDLE file, const void* data,
                                                  int32_t kind, int32_t length,
                                                  void* user, void* extra);

/* Talk: the server's audio. */
typedef void (SNET_CALL *SNET_TALK_CALLBACK)(SNET_HANDLE talk, const void* audio,
                                             int32_t length, void* user);

/* Picture channel: one complete picture, valid only during the call. */
typedef void (SNET_CALL *SNET_PICTURE_CALLBACK)(SNET_HANDLE picture, const void* data,
                                                int32_t length, void* user, void* extra);

/* SNET_SearchRecNVS: every batch of the server's answer as it came. */
typedef void (SNET_CALL *SNET_REC_NVS_CALLBACK)(const void* body, int32_t length);

/* SNET_SearchRecFile, SNET_SearchRecFileEX and SNET_GetRecStatusOfDay: one
 * result record at a time (sizes SNET_REC_..._SIZE above), valid only during
 * the call. These run on the thread that called the search. */
typedef void (SNET_CALL *SNET_REC_RESULT_CALLBACK)(void* user, const void* item);

/* SNET_SearchAllServer: one call per device found. Addresses are dotted
 * texts; deviceKey points to the device's 6-byte key; count is the number of
 * devices found when delivery began. The remaining values are the device's
 * own, named by their offset in its answer. */
typedef void (SNET_CALL *SNET_SEARCH_CALLBACK)(int32_t deviceKind, const char* deviceText,
                                               const char* senderAddress,
                                               const uint8_t* deviceKey,
                                               uint16_t value114, uint16_t value116,
                                               const char* address120, const char* address124,
                                               const char* address128, const char* address132,
                                               uint16_t value136, uint32_t value140,
                                               int32_t count, int32_t value17);

/* SNET_SearchAllServer6: as above for IPv6; text160 is the decimal text of
 * the device's value at offset 160. */
typedef void (SNET_CALL *SNET_SEARCH6_CALLBACK)(int32_t deviceKind, const char* deviceText,
                                                SNET_IPV6_ADDR deviceAddress,
                                                const uint8_t* deviceKey,
                                                uint16_t value114, uint16_t value116,
                                                const char* text160,
                                                SNET_IPV6_ADDR address164,
                                                SNET_IPV6_ADDR address180,
                                                SNET_IPV6_ADDR address196,
                                                uint16_t value136, uint32_t value140,
                                                int32_t count, int32_t value17);

/* Centre mode: a device asks to register (SNET_CHECKUSER_REGISTER; return
 * SNET_CHECKUSER_REFUSE to turn it away) or a registered device went offline
 * (SNET_CHECKUSER_OFFLINE; result ignored, extra is null). A refused device
 * is asked once more with the texts decoded the other way. ipv4 is in
 * network order; extra points to the registration's data from offset 548. */
typedef int (SNET_CALL *SNET_CHECKUSER_CALLBACK)(int32_t event, int32_t deviceType,
                                                 int32_t deviceId, int32_t param3,
                                                 uint32_t ipv4, int32_t port,
                                                 const char* logonText, const char* userName,
                                                 const char* password, const void* extra);

/* ------------------------------------------------------------------------
 * Logon and server events
 * ------------------------------------------------------------------------ */

/* Server information: SNET_ReadServerInfo, and the record of
 * QZMSG_LOGON_CLOSE. Texts are NUL-terminated, user name and password plain.
 * Widen on 64-bit: handle, userValue. */
typedef struct SNET_SERVER_INFO {
    SNET_HANDLE handle;
    char     serverAddress[132];  /* as given to SNET_LogonServer */
    int32_t  port;
    char     serverName[36];
    int32_t  serverId;
    char     userName[17];
    char     password[17];
    uint8_t  reserved[2];         /* 0 */
    void*    userValue;           /* as given to SNET_LogonServer */
    int32_t  reserved1;           /* 1 */
    int32_t  block0;              /* the server's device block, offset 0 */
    int32_t  param1;              /* of the logon reply */
    int32_t  param2;              /* of the logon reply: the logon's session value */
    int32_t  param3;              /* of the logon reply */
    int32_t  block136;            /* the server's device block, offset 136 */
    int32_t  deviceType;
    int32_t  block144;            /* the server's device block, offset 144 */
    int32_t  multicastGroup;      /* IPv4 group of multicast channels */
    int32_t  multicastBasePort;
    SNET_MEDIA_DESC media[4];     /* channels 0 to 3 */
} SNET_SERVER_INFO;
SNET_ASSERT_SIZE(SNET_SERVER_INFO, 372, 384);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, serverAddress, 4, 8);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, port, 136, 140);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, serverName, 140, 144);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, serverId, 176, 180);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, userName, 180, 184);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, password, 197, 201);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, reserved, 214, 218);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, userValue, 216, 224);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, reserved1, 220, 232);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, block0, 224, 236);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, param1, 228, 240);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, param2, 232, 244);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, param3, 236, 248);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, block136, 240, 252);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, deviceType, 244, 256);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, block144, 248, 260);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, multicastGroup, 252, 264);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, multicastBasePort, 256, 268);
SNET_ASSERT_OFFSET(SNET_SERVER_INFO, media, 260, 272);

/* The prefix of every event record: the logon that received the event.
 * Widen on 64-bit: logonHandle, userValue (so the payload starts at 24). */
typedef struct SNET_EVENT_HEAD {
    SNET_HANDLE logonHandle;
    void*    userValue;           /* as given to SNET_LogonServer */
    uint32_t serverIp;            /* IPv4, network order; 0 for a server reached by IPv6 */
    int32_t  serverPort;
} SNET_EVENT_HEAD;
SNET_ASSERT_SIZE(SNET_EVENT_HEAD, 16, 24);
SNET_ASSERT_OFFSET(SNET_EVENT_HEAD, userValue, 4, 8);
SNET_ASSERT_OFFSET(SNET_EVENT_HEAD, serverIp, 8, 16);
SNET_ASSERT_OFFSET(SNET_EVENT_HEAD, serverPort, 12, 20);

/* Event records: the prefix, then the event's payload as the server sent it
 * (the server gives its meaning). Widen on 64-bit: head only. */
#define SNET_EVENT_RECORD(name, bytes) \
    typedef struct name { SNET_EVENT_HEAD head; uint8_t payload[bytes]; } name

SNET_EVENT_RECORD(SNET_CMD8_EVENT, 23);      /* QZMSG_CMD8_EVENT, QZMSG_CMD100_EVENT */
SNET_EVENT_RECORD(SNET_CMD101_EVENT, 192);   /* QZMSG_CMD101_EVENT, QZMSG_CMD102_EVENT */
SNET_EVENT_RECORD(SNET_CMD21_EVENT, 272);    /* QZMSG_CMD21_EVENT */
SNET_EVENT_RECORD(SNET_CMD104_EVENT, 56);    /* QZMSG_CMD104_EVENT */
SNET_EVENT_RECORD(SNET_CMD105_EVENT, 12160); /* QZMSG_CMD105_EVENT, QZMSG_CMD106_EVENT */
SNET_EVENT_RECORD(SNET_CMD107_EVENT, 512);   /* QZMSG_CMD107_EVENT */
SNET_EVENT_RECORD(SNET_CMD109_EVENT, 64);    /* QZMSG_CMD109_EVENT */
SNET_EVENT_RECORD(SNET_CMD120_EVENT, 4376);  /* QZMSG_CMD120_EVENT: up to 4376 bytes, rest 0 */
SNET_EVENT_RECORD(SNET_CMD115_EVENT, 256);   /* QZMSG_CMD115_EVENT: up to 256 bytes, rest 0 */
#undef SNET_EVENT_RECORD

SNET_ASSERT_OFFSET(SNET_CMD8_EVENT, payload, 16, 24);
SNET_ASSERT_SIZE(SNET_CMD8_EVENT, 40, 48);
SNET_ASSERT_SIZE(SNET_CMD101_EVENT, 208, 216);
SNET_ASSERT_SIZE(SNET_CMD21_EVENT, 288, 296);
SNET_ASSERT_SIZE(SNET_CMD104_EVENT, 72, 80);
SNET_ASSERT_SIZE(SNET_CMD105_EVENT, 12176, 12184);
SNET_ASSERT_SIZE(SNET_CMD107_EVENT, 528, 536);
SNET_ASSERT_SIZE(SNET_CMD109_EVENT, 80, 88);
SNET_ASSERT_SIZE(SNET_CMD120_EVENT, 4392, 4400);
SNET_ASSERT_SIZE(SNET_CMD115_EVENT, 272, 280);

/* Plate result: the payload of QZMSG_PLATE_RESULT, up to 264 bytes of the
 * server's, the rest 0. No field widens. */
typedef struct SNET_PLATE_RESULT {
    uint8_t  reserved0[12];
    char     szPlateNum[24];      /* plate number text */
    int32_t  ePlateColor;
    uint8_t  reserved40[9];
    uint8_t  byConfirm;           /* confirmation flag */
    uint8_t  reserved50[214];
} SNET_PLATE_RESULT;
SNET_ASSERT_SIZE(SNET_PLATE_RESULT, 264, 264);
SNET_ASSERT_OFFSET(SNET_PLATE_RESULT, szPlateNum, 12, 12);
SNET_ASSERT_OFFSET(SNET_PLATE_RESULT, ePlateColor, 36, 36);
SNET_ASSERT_OFFSET(SNET_PLATE_RESULT, byConfirm, 49, 49);

/* Widen on 64-bit: head. */
typedef struct SNET_PLATE_EVENT {
    SNET_EVENT_HEAD   head;
    SNET_PLATE_RESULT plate;
} SNET_PLATE_EVENT;
SNET_ASSERT_SIZE(SNET_PLATE_EVENT, 280, 288);
SNET_ASSERT_OFFSET(SNET_PLATE_EVENT, plate, 16, 24);

/* QZMSG_CMD20_DATA: data that the server sent in pieces, put back together.
 * Widen on 64-bit: head, data. */
typedef struct SNET_CMD20_DATA {
    SNET_EVENT_HEAD head;
    uint8_t  first[23];           /* the first 23 bytes of the first piece */
    uint8_t  reserved;            /* 0 */
    int32_t  param2;              /* of the last piece's header */
    int32_t  dataLength;
    void*    data;                /* the rest, dataLength bytes */
} SNET_CMD20_DATA;
SNET_ASSERT_SIZE(SNET_CMD20_DATA, 52, 64);
SNET_ASSERT_OFFSET(SNET_CMD20_DATA, first, 16, 24);
SNET_ASSERT_OFFSET(SNET_CMD20_DATA, reserved, 39, 47);
SNET_ASSERT_OFFSET(SNET_CMD20_DATA, param2, 40, 48);
SNET_ASSERT_OFFSET(SNET_CMD20_DATA, dataLength, 44, 52);
SNET_ASSERT_OFFSET(SNET_CMD20_DATA, data, 48, 56);

/* QZMSG_UPDATE_PROGRESS (value: the progress count, SNET_UPDATE_DONE at the
 * end) and QZMSG_UPDATE_STATE (value: the server's state; SNET_UPDATE_DONE
 * and SNET_UPDATE_FAILED end the update). Widen on 64-bit: logonHandle,
 * userValue. */
typedef struct SNET_UPDATE_PROGRESS {
    SNET_HANDLE logonHandle;
    void*    userValue;
    int32_t  value;
} SNET_UPDATE_PROGRESS;
SNET_ASSERT_SIZE(SNET_UPDATE_PROGRESS, 12, 24);
SNET_ASSERT_OFFSET(SNET_UPDATE_PROGRESS, userValue, 4, 8);
SNET_ASSERT_OFFSET(SNET_UPDATE_PROGRESS, value, 8, 16);

/* ------------------------------------------------------------------------
 * Live channels
 * ------------------------------------------------------------------------ */

/* What to open: the sixth argument of SNET_OpenChannel and the request of
 * SNET_CS_OpenChannel. Read at open time.
 * Widen on 64-bit: context, dataCallback, user. */
typedef struct SNET_CLIENT_INFO {
    void*    context;             /* third argument of every data callback */
    int32_t  channel;             /* byte 0 the channel number, byte 1 non-zero for the sub stream */
    int32_t  transport;           /* SNET_TRANSPORT_... */
    SNET_DATA_CALLBACK dataCallback; /* null: frames are dropped */
    void*    user;                /* fourth argument of every data callback */
} SNET_CLIENT_INFO;
SNET_ASSERT_SIZE(SNET_CLIENT_INFO, 20, 32);
SNET_ASSERT_OFFSET(SNET_CLIENT_INFO, channel, 4, 8);
SNET_ASSERT_OFFSET(SNET_CLIENT_INFO, transport, 8, 12);
SNET_ASSERT_OFFSET(SNET_CLIENT_INFO, dataCallback, 12, 16);
SNET_ASSERT_OFFSET(SNET_CLIENT_INFO, user, 16, 24);

/* SNET_ReadChannelInfo, and the record of QZMSG_VIDEOCHN_CLOSE.
 * Widen on 64-bit: handle, context, dataCallback, user. */
typedef struct SNET_CHANNEL_INFO {
    SNET_HANDLE handle;
    char     serverAddress[132];
    int32_t  port;
    char     serverName[33];
    char     userName[17];
    char     password[17];
    uint8_t  reserved;            /* 0 */
    void*    context;
    int32_t  reserved1;           /* 1 */
    int32_t  block0;              /* the server's device block, offset 0 */
    int32_t  param1;              /* of the open reply */
    int32_t  param2;              /* of the open reply */
    int32_t  channelNo;
    int32_t  multicastGroup;
    int32_t  multicastBasePort;
    SNET_MEDIA_DESC media;        /* the descriptor in use */
    int32_t  videoFormat;
    int32_t  transport;
    SNET_DATA_CALLBACK dataCallback;
    void*    user;
    int32_t  serverId;
} SNET_CHANNEL_INFO;
SNET_ASSERT_SIZE(SNET_CHANNEL_INFO, 288, 312);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, serverAddress, 4, 8);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, port, 136, 140);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, serverName, 140, 144);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, userName, 173, 177);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, password, 190, 194);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, reserved, 207, 211);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, context, 208, 216);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, reserved1, 212, 224);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, block0, 216, 228);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, param1, 220, 232);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, param2, 224, 236);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, channelNo, 228, 240);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, multicastGroup, 232, 244);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, multicastBasePort, 236, 248);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, media, 240, 252);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, videoFormat, 268, 280);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, transport, 272, 284);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, dataCallback, 276, 288);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, user, 280, 296);
SNET_ASSERT_OFFSET(SNET_CHANNEL_INFO, serverId, 284, 304);

/* ------------------------------------------------------------------------
 * Record search and record files
 * ------------------------------------------------------------------------ */

/* Search conditions. The values go to the server, which gives their
 * meaning; they are named by their offset in the 32-bit layout. */

/* SNET_SearchRecNVS. Widen on 64-bit: callback. */
typedef struct SNET_REC_NVS_COND {
    int32_t  reserved0;
    int32_t  value4;
    int32_t  value8;
    int16_t  value12;
    uint8_t  reserved14;
    uint8_t  value15;
    SNET_REC_NVS_CALLBACK callback;
} SNET_REC_NVS_COND;
SNET_ASSERT_SIZE(SNET_REC_NVS_COND, 20, 24);
SNET_ASSERT_OFFSET(SNET_REC_NVS_COND, value12, 12, 12);
SNET_ASSERT_OFFSET(SNET_REC_NVS_COND, value15, 15, 15);
SNET_ASSERT_OFFSET(SNET_REC_NVS_COND, callback, 16, 16);

/* SNET_SearchRecFile. The 32-bit value at offset 270 is not aligned, so it
 * is kept as its four little-endian bytes. Widen on 64-bit: user, callback. */
typedef struct SNET_REC_FILE_COND {
    void*    user;                /* first argument of the callback */
    char     text[260];           /* NUL-terminated */
    int32_t  value264;
    uint8_t  value268;
    uint8_t  reserved269;
    uint8_t  value270[4];
    uint8_t  value274;
    uint8_t  reserved275;
    uint8_t  value276;
    uint8_t  reserved277[3];
    SNET_REC_RESULT_CALLBACK callback;
} SNET_REC_FILE_COND;
SNET_ASSERT_SIZE(SNET_REC_FILE_COND, 284, 296);
SNET_ASSERT_OFFSET(SNET_REC_FILE_COND, text, 4, 8);
SNET_ASSERT_OFFSET(SNET_REC_FILE_COND, value264, 264, 268);
SNET_ASSERT_OFFSET(SNET_REC_FILE_COND, value268, 268, 272);
SNET_ASSERT_OFFSET(SNET_REC_FILE_COND, value270, 270, 274);
SNET_ASSERT_OFFSET(SNET_REC_FILE_COND, value274, 274, 278);
SNET_ASSERT_OFFSET(SNET_REC_FILE_COND, value276, 276, 280);
SNET_ASSERT_OFFSET(SNET_REC_FILE_COND, callback, 280, 288);

/* SNET_SearchRecFileEX. Widen on 64-bit: user, callback. */
typedef struct SNET_REC_FILE_EX_COND {
    int32_t  value[4];            /* sent as they are */
    int32_t  reserved16;
    void*    user;
    SNET_REC_RESULT_CALLBACK callback;
} SNET_REC_FILE_EX_COND;
SNET_ASSERT_SIZE(SNET_REC_FILE_EX_COND, 28, 40);
SNET_ASSERT_OFFSET(SNET_REC_FILE_EX_COND, reserved16, 16, 16);
SNET_ASSERT_OFFSET(SNET_REC_FILE_EX_COND, user, 20, 24);
SNET_ASSERT_OFFSET(SNET_REC_FILE_EX_COND, callback, 24, 32);

/* SNET_GetRecStatusOfDay. Widen on 64-bit: user, callback. */
typedef struct SNET_REC_DAY_COND {
    int32_t  reserved0;
    void*    user;
    int32_t  value8;
    SNET_REC_RESULT_CALLBACK callback;
} SNET_REC_DAY_COND;
SNET_ASSERT_SIZE(SNET_REC_DAY_COND, 16, 32);
SNET_ASSERT_OFFSET(SNET_REC_DAY_COND, user, 4, 8);
SNET_ASSERT_OFFSET(SNET_REC_DAY_COND, value8, 8, 16);
SNET_ASSERT_OFFSET(SNET_REC_DAY_COND, callback, 12, 24);

/* The open record of SNET_OpenFile: the first 512 bytes go to the server as
 * they are, and the server's 20-byte answer comes back behind them. A
 * replyWaitMs above 0 and below 60000 replaces the reply wait of this file.
 * No field widens. */
typedef struct SNET_FILE_OPEN_RECORD {
    uint8_t  request[488];
    int32_t  replyWaitMs;
    uint8_t  requestTail[20];
    uint8_t  answer[20];
} SNET_FILE_OPEN_RECORD;
SNET_ASSERT_SIZE(SNET_FILE_OPEN_RECORD, 532, 532);
SNET_ASSERT_OFFSET(SNET_FILE_OPEN_RECORD, replyWaitMs, 488, 488);
SNET_ASSERT_OFFSET(SNET_FILE_OPEN_RECORD, answer, 512, 512);

/* Playback: the record of SNET_OpenFileEx and SNET_CS_OpenFile, copied at
 * open and given back with QZMSG_RECFILE_CLOSE. The four values go to the
 * server; value[1] non-zero asks for raw data (SNET_FILE_DATA_RAW) instead
 * of assembled frames. Widen on 64-bit: user, dataCallback, extra. */
typedef struct SNET_PLAYBACK_RECORD {
    int32_t  value[4];
    void*    user;
    SNET_FILE_DATA_CALLBACK dataCallback;
    void*    extra;
} SNET_PLAYBACK_RECORD;
SNET_ASSERT_SIZE(SNET_PLAYBACK_RECORD, 28, 40);
SNET_ASSERT_OFFSET(SNET_PLAYBACK_RECORD, user, 16, 16);
SNET_ASSERT_OFFSET(SNET_PLAYBACK_RECORD, dataCallback, 20, 24);
SNET_ASSERT_OFFSET(SNET_PLAYBACK_RECORD, extra, 24, 32);

/* ------------------------------------------------------------------------
 * Talk and broadcast
 * ------------------------------------------------------------------------ */

/* SNET_TalkReadInfo, and the record of QZMSG_TALK_CLOSE.
 * Widen on 64-bit: handle, user. */
typedef struct SNET_TALK_INFO {
    SNET_HANDLE handle;
    char     serverAddress[132];
    int32_t  port;
    char     serverName[33];
    char     userName[17];
    char     password[17];
    uint8_t  reserved;            /* 0 */
    void*    user;                /* the talk callback's user pointer */
    int32_t  audioType;           /* the device's audio type */
    int32_t  reserved1;           /* 1 */
    int32_t  block136[4];         /* the server's talk block, offsets 136 to 148 */
} SNET_TALK_INFO;
SNET_ASSERT_SIZE(SNET_TALK_INFO, 236, 248);
SNET_ASSERT_OFFSET(SNET_TALK_INFO, serverAddress, 4, 8);
SNET_ASSERT_OFFSET(SNET_TALK_INFO, port, 136, 140);
SNET_ASSERT_OFFSET(SNET_TALK_INFO, serverName, 140, 144);
SNET_ASSERT_OFFSET(SNET_TALK_INFO, userName, 173, 177);
SNET_ASSERT_OFFSET(SNET_TALK_INFO, password, 190, 194);
SNET_ASSERT_OFFSET(SNET_TALK_INFO, reserved, 207, 211);
SNET_ASSERT_OFFSET(SNET_TALK_INFO, user, 208, 216);
SNET_ASSERT_OFFSET(SNET_TALK_INFO, audioType, 212, 224);
SNET_ASSERT_OFFSET(SNET_TALK_INFO, reserved1, 216, 228);
SNET_ASSERT_OFFSET(SNET_TALK_INFO, block136, 220, 232);

/* One broadcast client: SNET_BroadcastClientInfo, one element of
 * SNET_BroadcastAllClientInfo, and the record of QZMSG_BROADCAST_FAIL and
 * QZMSG_BROADCAST_CLOSE. Buffer sizes count in sizeof(SNET_BROADCAST_CLIENT_INFO).
 * Widen on 64-bit: handle. */
typedef struct SNET_BROADCAST_CLIENT_INFO {
    SNET_HANDLE handle;
    char     serverAddress[132];
    int32_t  port;                /* of the last successful connection */
    char     logonText[33];
    char     userName[17];
    char     password[17];
    uint8_t  reserved;            /* 0 */
    int32_t  reserved1;           /* 1 */
    int32_t  reserved2[2];        /* 0 */
    int32_t  blockValue;          /* a value of the server's talk block */
    int32_t  audioFormat;         /* the server's audio format; 0 before the first connection */
    int32_t  reserved3;           /* 0 */
} SNET_BROADCAST_CLIENT_INFO;
SNET_ASSERT_SIZE(SNET_BROADCAST_CLIENT_INFO, 232, 240);
SNET_ASSERT_OFFSET(SNET_BROADCAST_CLIENT_INFO, serverAddress, 4, 8);
SNET_ASSERT_OFFSET(SNET_BROADCAST_CLIENT_INFO, port, 136, 140);
SNET_ASSERT_OFFSET(SNET_BROADCAST_CLIENT_INFO, logonText, 140, 144);
SNET_ASSERT_OFFSET(SNET_BROADCAST_CLIENT_INFO, userName, 173, 177);
SNET_ASSERT_OFFSET(SNET_BROADCAST_CLIENT_INFO, password, 190, 194);
SNET_ASSERT_OFFSET(SNET_BROADCAST_CLIENT_INFO, reserved, 207, 211);
SNET_ASSERT_OFFSET(SNET_BROADCAST_CLIENT_INFO, reserved1, 208, 212);
SNET_ASSERT_OFFSET(SNET_BROADCAST_CLIENT_INFO, reserved2, 212, 216);
SNET_ASSERT_OFFSET(SNET_BROADCAST_CLIENT_INFO, blockValue, 220, 224);
SNET_ASSERT_OFFSET(SNET_BROADCAST_CLIENT_INFO, audioFormat, 224, 228);
SNET_ASSERT_OFFSET(SNET_BROADCAST_CLIENT_INFO, reserved3, 228, 232);

/* ------------------------------------------------------------------------
 * Pictures and view push
 * ------------------------------------------------------------------------ */

/* What SNET_OpenPicture opens. Read at open time.
 * Widen on 64-bit: callback, user, extra. */
typedef struct SNET_PICTURE_REQUEST {
    int32_t  value;               /* kept in the information record */
    int32_t  channelNo;
    SNET_PICTURE_CALLBACK callback;
    void*    user;
    void*    extra;
} SNET_PICTURE_REQUEST;
SNET_ASSERT_SIZE(SNET_PICTURE_REQUEST, 20, 32);
SNET_ASSERT_OFFSET(SNET_PICTURE_REQUEST, channelNo, 4, 4);
SNET_ASSERT_OFFSET(SNET_PICTURE_REQUEST, callback, 8, 8);
SNET_ASSERT_OFFSET(SNET_PICTURE_REQUEST, user, 12, 16);
SNET_ASSERT_OFFSET(SNET_PICTURE_REQUEST, extra, 16, 24);

/* SNET_ReadPictureInfo, and the record of QZMSG_PICCHN_CLOSE.
 * Widen on 64-bit: handle, callback, user, extra. */
typedef struct SNET_PICTURE_INFO {
    SNET_HANDLE handle;
    char     serverAddress[132];
    int32_t  port;
    char     logonText[33];
    char     userName[17];
    char     password[17];
    uint8_t  reserved;            /* 0 */
    int32_t  requestValue;        /* SNET_PICTURE_REQUEST.value */
    int32_t  reserved1;           /* 1 */
    int32_t  block0;              /* the server's device block, offset 0 */
    int32_t  param1;              /* of the open reply */
    int32_t  param2;              /* of the open reply */
    int32_t  channelNo;
    int32_t  multicastGroup;
    int32_t  multicastBasePort;
    int32_t  width;
    int32_t  height;
    int32_t  reserved2;           /* 0 */
    int32_t  videoFormat;
    SNET_PICTURE_CALLBACK callback;
    void*    user;
    void*    extra;
    int32_t  serverId;
} SNET_PICTURE_INFO;
SNET_ASSERT_SIZE(SNET_PICTURE_INFO, 272, 296);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, serverAddress, 4, 8);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, port, 136, 140);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, logonText, 140, 144);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, userName, 173, 177);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, password, 190, 194);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, reserved, 207, 211);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, requestValue, 208, 212);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, reserved1, 212, 216);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, block0, 216, 220);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, param1, 220, 224);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, param2, 224, 228);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, channelNo, 228, 232);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, multicastGroup, 232, 236);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, multicastBasePort, 236, 240);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, width, 240, 244);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, height, 244, 248);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, reserved2, 248, 252);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, videoFormat, 252, 256);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, callback, 256, 264);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, user, 260, 272);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, extra, 264, 280);
SNET_ASSERT_OFFSET(SNET_PICTURE_INFO, serverId, 268, 288);

/* The view-push parameter block, sent to the server unchanged (it gives the
 * values their meaning). No field widens. */
typedef struct SNET_VIEWPUSH_PARAM {
    int32_t  value0;
    int32_t  value4;
    int32_t  value8;
    SNET_MEDIA_DESC media;
    int32_t  value40;
    int32_t  value44;
    uint8_t  reserved48[8];
} SNET_VIEWPUSH_PARAM;
SNET_ASSERT_SIZE(SNET_VIEWPUSH_PARAM, 56, 56);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_PARAM, media, 12, 12);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_PARAM, value40, 40, 40);

/* SNET_ViewPushReadInfo, and the record of QZMSG_VIEWPUSH_CLOSE.
 * Widen on 64-bit: handle. */
typedef struct SNET_VIEWPUSH_INFO {
    SNET_HANDLE handle;
    char     serverAddress[132];
    int32_t  port;
    char     logonText[33];
    char     userName[17];
    char     password[17];
    uint8_t  reserved;            /* 0 */
    int32_t  paramValue0;         /* SNET_VIEWPUSH_PARAM.value0 */
    int32_t  reserved1;           /* 1 */
    int32_t  block0;              /* the server's device block, offset 0 */
    int32_t  reserved2[2];        /* 0 */
    int32_t  paramValue4;
    int32_t  paramValue40;
    int32_t  paramValue44;
    SNET_MEDIA_DESC media;        /* SNET_VIEWPUSH_PARAM.media */
    int32_t  videoFormat;         /* from media's width and height */
    int32_t  paramValue8;
    int32_t  deviceType;
    int32_t  reserved3;           /* 4 */
} SNET_VIEWPUSH_INFO;
SNET_ASSERT_SIZE(SNET_VIEWPUSH_INFO, 284, 288);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_INFO, serverAddress, 4, 8);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_INFO, port, 136, 140);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_INFO, logonText, 140, 144);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_INFO, userName, 173, 177);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_INFO, password, 190, 194);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_INFO, reserved, 207, 211);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_INFO, paramValue0, 208, 212);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_INFO, reserved1, 212, 216);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_INFO, block0, 216, 220);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_INFO, reserved2, 220, 224);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_INFO, paramValue4, 228, 232);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_INFO, paramValue40, 232, 236);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_INFO, paramValue44, 236, 240);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_INFO, media, 240, 244);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_INFO, videoFormat, 268, 272);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_INFO, paramValue8, 272, 276);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_INFO, deviceType, 276, 280);
SNET_ASSERT_OFFSET(SNET_VIEWPUSH_INFO, reserved3, 280, 284);

/* ------------------------------------------------------------------------
 * Exports
 *
 * Texts are in the system code page. Ports: the low 16 bits are used. Out
 * handles are written only on success.
 * ------------------------------------------------------------------------ */

/* Frame */
SNET_API int SNET_CALL SNET_Startup(SNET_HWND window, uint32_t message, int32_t value3,
                                    int32_t value4, int32_t centreMode,
                                    const char* localAddress);
SNET_API int SNET_CALL SNET_Cleanup(void);
SNET_API int SNET_CALL SNET_MessageCallback(SNET_MESSAGE_CALLBACK callback, void* user);
SNET_API int SNET_CALL SNET_WorkMode(int32_t unused, int32_t replyWaitMs,
                                     int32_t connectTimeoutMs);

/* Not provided: they return SNET_RET_NOT_PROVIDED (SNET_GetInfoByDDNS
 * SNET_RET_FAILED) and read no argument; the argument counts are kept so
 * that existing callers still match. */
SNET_API int SNET_CALL SNET_RelayStart(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                       intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
SNET_API int SNET_CALL SNET_RelayStop(void);
SNET_API int SNET_CALL SNET_RelayGetNVS(intptr_t, intptr_t, intptr_t);
SNET_API int SNET_CALL SNET_RelayDeleteNVS(
    intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
    intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
    intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
    intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
    intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
SNET_API int SNET_CALL SNET_RelayGetNVSClient(
    intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
    intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
    intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
    intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
    intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
    intptr_t, intptr_t);
SNET_API int SNET_CALL SNET_RelayServerQuery(intptr_t, intptr_t, intptr_t, intptr_t,
                                             intptr_t, intptr_t);
SNET_API int SNET_CALL SNET_GetInfoByDDNS(intptr_t, intptr_t, intptr_t, intptr_t,
                                          intptr_t, intptr_t);

/* Logon */
SNET_API int SNET_CALL SNET_LogonServer(const char* serverAddress, int32_t port,
                                        const char* logonText, const char* userName,
                                        const char* password, void* userValue,
                                        SNET_HANDLE* logon, SNET_HWND window);
SNET_API int SNET_CALL SNET_LogoffServer(SNET_HANDLE logon);
SNET_API int SNET_CALL SNET_ReadServerInfo(SNET_HANDLE logon, SNET_SERVER_INFO* info);
/* *length: the buffer's capacity in, the bytes received out; *parameter:
 * param3 to send in (null sends 0), param3 of the reply out. */
SNET_API int SNET_CALL SNET_GetServerConfig(SNET_HANDLE logon, int32_t type, void* buffer,
                                            int32_t* length, int32_t* parameter);
SNET_API int SNET_CALL SNET_SetServerConfig(SNET_HANDLE logon, int32_t type,
                                            const void* data, int32_t length,
                                            int32_t parameter);

/* Firmware update: returns once the upload has started; progress arrives as
 * QZMSG_UPDATE_PROGRESS and QZMSG_UPDATE_STATE. */
SNET_API int SNET_CALL SNET_Update(SNET_HANDLE logon, int32_t type, const char* path);

/* Live channels */
SNET_API int SNET_CALL SNET_OpenChannel(const char* serverAddress, int32_t port,
                                        const char* logonText, const char* userName,
                                        const char* password, const SNET_CLIENT_INFO* client,
                                        SNET_HANDLE* channel, SNET_HWND window);
SNET_API int SNET_CALL SNET_CloseChannel(SNET_HANDLE channel);
SNET_API int SNET_CALL SNET_ReadChannelInfo(SNET_HANDLE channel, SNET_CHANNEL_INFO* info);

/* Record search: each search runs to its end inside the call, handing every
 * result to the condition's callback. */
SNET_API int SNET_CALL SNET_OpenSearchRecInfo(const char* serverAddress, int32_t port,
                                              const char* userName, const char* password,
                                              SNET_HANDLE* search);
/* *finalReply: 1 when the server answered with its final-reply command. */
SNET_API int SNET_CALL SNET_OpenSearchRecInfoEx(const char* serverAddress, int32_t port,
                                                const char* userName, const char* password,
                                                SNET_HANDLE* search, int32_t* finalReply);
SNET_API int SNET_CALL SNET_CloseSearchRecInfo(SNET_HANDLE search);
SNET_API int SNET_CALL SNET_SearchRecNVS(SNET_HANDLE search, const SNET_REC_NVS_COND* cond);
SNET_API int SNET_CALL SNET_SearchRecFile(SNET_HANDLE search, const SNET_REC_FILE_COND* cond);
SNET_API int SNET_CALL SNET_SearchRecFileEX(SNET_HANDLE search,
                                            const SNET_REC_FILE_EX_COND* cond);
SNET_API int SNET_CALL SNET_GetRecStatusOfDay(SNET_HANDLE search,
                                              const SNET_REC_DAY_COND* cond);

/* Record files: SNET_OpenFile for pulling (read, write, seek, tell, eof,
 * frame reads), SNET_OpenFileEx for playback pushed to the record's data
 * callback (speed, step, seek-ex). */
SNET_API int SNET_CALL SNET_OpenFile(const char* serverAddress, int32_t port,
                                     const char* logonText, const char* userName,
                                     const char* password, SNET_FILE_OPEN_RECORD* record,
                                     SNET_HANDLE* file);
SNET_API int SNET_CALL SNET_OpenFileEx(const char* serverAddress, int32_t port,
                                       const char* logonText, const char* userName,
                                       const char* password,
                                       const SNET_PLAYBACK_RECORD* playback,
                                       SNET_HANDLE* file);
SNET_API int SNET_CALL SNET_CloseFile(SNET_HANDLE file);
SNET_API int SNET_CALL SNET_ReadFile(SNET_HANDLE file, int32_t elementSize,
                                     int32_t elementCount, void* buffer, int32_t* bytesRead);
/* Writes elementSize * elementCount bytes of data; value5 is not read. */
SNET_API int SNET_CALL SNET_WriteFile(SNET_HANDLE file, const void* data, int32_t elementSize,
                                      int32_t elementCount, void* value5);
SNET_API int SNET_CALL SNET_SeekFile(SNET_HANDLE file, int32_t value1, int32_t value2);
SNET_API int SNET_CALL SNET_SeekFileEx(SNET_HANDLE file, int32_t position, int32_t mode);
SNET_API int SNET_CALL SNET_SpeedFile(SNET_HANDLE file, int32_t value1, int32_t value2,
                                      int32_t value3);
SNET_API int SNET_CALL SNET_StepFile(SNET_HANDLE file, int32_t value1, int32_t value2);
SNET_API int SNET_CALL SNET_TellFile(SNET_HANDLE file, int32_t* position);
SNET_API int SNET_CALL SNET_EofFile(SNET_HANDLE file, int32_t* eof);
/* Frame reads: *frameValue gets the frame's leading 32-bit value and buffer
 * the rest of it, *length bytes; a frame can take up to 4 MiB - 4 bytes. */
SNET_API int SNET_CALL SNET_ReadFirstFrame(SNET_HANDLE file, void* buffer, int32_t* length,
                                           int32_t* frameValue);
SNET_API int SNET_CALL SNET_ReadNextFrame(SNET_HANDLE file, void* buffer, int32_t* length,
                                          int32_t* frameValue);

/* Talk (the name is spelt as it always has been) */
SNET_API int SNET_CALL SNET_TalkRequsest(const char* serverAddress, int32_t port,
                                         const char* logonText, const char* userName,
                                         const char* password, SNET_TALK_CALLBACK callback,
                                         void* user, SNET_HANDLE* talk, SNET_HWND window);
SNET_API int SNET_CALL SNET_TalkStop(SNET_HANDLE talk);
SNET_API int SNET_CALL SNET_TalkReadInfo(SNET_HANDLE talk, SNET_TALK_INFO* info);
SNET_API int SNET_CALL SNET_TalkSend(SNET_HANDLE talk, const void* data, int32_t length);

/* Broadcast: SNET_BroadcastAddClient returns at once and connects in the
 * background; a failed connection is reported with QZMSG_BROADCAST_FAIL. */
SNET_API int SNET_CALL SNET_BroadcastStart(SNET_HWND window);
SNET_API int SNET_CALL SNET_BroadcastAddClient(const char* serverAddress, int32_t port,
                                               const char* logonText, const char* userName,
                                               const char* password, SNET_HANDLE* client);
SNET_API int SNET_CALL SNET_BroadcastDelClient(SNET_HANDLE client);
SNET_API int SNET_CALL SNET_BroadcastClientInfo(SNET_HANDLE client,
                                                SNET_BROADCAST_CLIENT_INFO* info);
/* *size in bytes: the buffer's capacity in, the bytes written (or, for a null
 * or too small buffer, the bytes needed) out. */
SNET_API int SNET_CALL SNET_BroadcastAllClientInfo(SNET_BROADCAST_CLIENT_INFO* buffer,
                                                   int32_t* size);
SNET_API int SNET_CALL SNET_BroadcastStop(void);
SNET_API int SNET_CALL SNET_BroadcastSend(const void* data, int32_t length,
                                          int32_t audioFormat);

/* Pictures: SNET_CapturePicture asks for one; it arrives at the request's
 * callback. kind non-zero and zero ask for different pictures. */
SNET_API int SNET_CALL SNET_OpenPicture(const char* serverAddress, int32_t port,
                                        const char* logonText, const char* userName,
                                        const char* password,
                                        const SNET_PICTURE_REQUEST* request,
                                        SNET_HANDLE* picture, SNET_HWND window);
SNET_API int SNET_CALL SNET_ClosePicture(SNET_HANDLE picture);
SNET_API int SNET_CALL SNET_CapturePicture(SNET_HANDLE picture, int32_t kind);
SNET_API int SNET_CALL SNET_ReadPictureInfo(SNET_HANDLE picture, SNET_PICTURE_INFO* info);

/* View push */
SNET_API int SNET_CALL SNET_ViewPushRequest(const char* serverAddress, int32_t port,
                                            const char* logonText, const char* userName,
                                            const char* password,
                                            const SNET_VIEWPUSH_PARAM* param,
                                            SNET_HANDLE* viewPush, SNET_HWND window);
SNET_API int SNET_CALL SNET_ViewPushStop(SNET_HANDLE viewPush);
SNET_API int SNET_CALL SNET_ViewPushReadInfo(SNET_HANDLE viewPush, SNET_VIEWPUSH_INFO* info);
/* frame begins with the frame's own header (byte 3 the frame type).
 * Returns length, or SNET_VIEWPUSH_... */
SNET_API int SNET_CALL SNET_ViewPushSend(SNET_HANDLE viewPush, const void* frame,
                                         int32_t length, int32_t streamValue);
SNET_API int SNET_CALL SNET_ViewPushScreenMode(SNET_HANDLE viewPush, int32_t value1,
                                               int32_t value2);

/* Discovery and remote configuration */
SNET_API int SNET_CALL SNET_SearchAllServer(int32_t timeoutMs, SNET_SEARCH_CALLBACK callback);
SNET_API int SNET_CALL SNET_SearchAllServer6(int32_t timeoutMs,
                                             SNET_SEARCH6_CALLBACK callback);
/* newAddress with a colon selects the IPv6 form, in which address2 is the
 * decimal text of the value at offset 160 and address3 to address5 are IPv6
 * addresses. */
SNET_API int SNET_CALL SNET_ConfigServer(const uint8_t* deviceKey, const char* userName,
                                         const char* password, const char* newAddress,
                                         const char* deviceText, const char* address2,
                                         const char* address3, const char* address4,
                                         const char* address5, uint16_t value1,
                                         uint16_t value2, uint16_t value3);

/* Centre server (only when SNET_Startup was given centreMode; otherwise
 * every SNET_CS_ export returns SNET_RET_FAILED) */
SNET_API int SNET_CALL SNET_CS_SetIPv6(int32_t family);
SNET_API int SNET_CALL SNET_CS_Start(SNET_CHECKUSER_CALLBACK callback, int32_t port,
                                     void* userValue);
SNET_API int SNET_CALL SNET_CS_Stop(void);

/* Centre server requests: the device opens a connection back and the result
 * is an ordinary handle of its kind. */
SNET_API int SNET_CALL SNET_CS_LogonServer(int32_t deviceId, void* userValue,
                                           SNET_HANDLE* logon);
SNET_API int SNET_CALL SNET_CS_OpenChannel(int32_t deviceId, const SNET_CLIENT_INFO* client,
                                           SNET_HANDLE* channel);
SNET_API int SNET_CALL SNET_CS_TalkRequest(int32_t deviceId, SNET_TALK_CALLBACK callback,
                                           void* user, SNET_HANDLE* talk);
SNET_API int SNET_CALL SNET_CS_BroadcastAddClient(int32_t deviceId, SNET_HANDLE* client);
SNET_API int SNET_CALL SNET_CS_OpenSearchRecInfo(int32_t deviceId, SNET_HANDLE* search);
SNET_API int SNET_CALL SNET_CS_OpenFile(int32_t deviceId, const SNET_PLAYBACK_RECORD* playback,
                                        SNET_HANDLE* file);

#ifdef __cplusplus
}
#endif

#undef SNET_ASSERT_OFFSET
#undef SNET_ASSERT_SIZE
#undef SNET_PICK
#undef SNET_LAYOUT_ASSERT

#endif /* TARVIK_H */
