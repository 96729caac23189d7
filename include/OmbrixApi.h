/*
 * OmbrixApi.h - the gate SDK (libOmbrixApi.so).
 *
 * Plain C, usable from C99 and C++. All 57 exports return an int result
 * (1 = success, see OMBRIX_RET_*); no exception ever crosses an export.
 *
 * Sessions: a gate that connects in to the listener started by OMBRIX_Init is
 * announced through DeviceStatusCallback with its session handle (a
 * connected-in handle); a gate the application logs on to with
 * OMBRIX_LogonServer gets a handle that opens one connection per request (a
 * logged-on handle). Every gate export takes a session handle first, but not
 * every one takes both kinds: each says which it takes. A handle of a kind an
 * export does not take gets 2 (OMBRIX_RET_ERROR), as does a handle it does
 * not know. Talk exports take talk handles instead.
 *
 * Texts exchanged with the application are in the locale's codeset; the SDK
 * converts them to and from UTF-8 on the wire.
 *
 * Records: none of the records below holds a pointer, handle or other
 * pointer-sized field, so their layouts are the same in 32-bit and 64-bit
 * builds; the static assertions at the end of each record pin every offset.
 * Fields named only by their offset ("text8", "bytes0") are bytes the gate
 * defines: the SDK converts the texts and passes the rest through unread.
 * Multi-byte numbers inside records are little-endian, as on the wire.
 */
#ifndef OMBRIX_API_H
#define OMBRIX_API_H

#include <stddef.h>
#include <stdint.h>

/* Calling convention of every export and callback: the platform's standard
 * one, where the callee pops its arguments. Nothing to say on Linux. */
#if defined(_WIN32) && !defined(_WIN64)
#define OMBRIX_CALL __stdcall
#else
#define OMBRIX_CALL
#endif

/* The library is built with hidden visibility; only what carries OMBRIX_API
 * is exported. Applications see a plain declaration. */
#if defined(OMBRIX_API_BUILD)
#if defined(_WIN32)
#define OMBRIX_API __declspec(dllexport)
#else
#define OMBRIX_API __attribute__((visibility("default")))
#endif
#else
#define OMBRIX_API
#endif

/* Compile-time layout checks that work in C99 (no _Static_assert there). */
#if defined(__cplusplus)
#define OMBRIX_LAYOUT_CHECK(cond, name) static_assert(cond, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define OMBRIX_LAYOUT_CHECK(cond, name) _Static_assert(cond, #name)
#else
#define OMBRIX_LAYOUT_CHECK(cond, name) typedef char ombrix_layout_check_##name[(cond) ? 1 : -1]
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A session handle (connected-in or logged-on) or a talk handle: the address
 * of a library record, checked on every call. */
typedef void* OMBRIX_HANDLE;

/* ------------------------------------------------------------------------ */
/* Result codes. Any other value is the gate's own result word.             */

#define OMBRIX_RET_SUCCESS 1            /* also: sent, and no reply is expected */
#define OMBRIX_RET_ERROR 2              /* unknown or wrong-kind handle, bad argument, or the gate's error */
#define OMBRIX_RET_NO_REPLY_BUFFER 5    /* OMBRIX_LogonServer: the reply buffer could not be allocated */
#define OMBRIX_RET_RECV_FAILED 81       /* per-request: nothing of the reply header could be read */
#define OMBRIX_RET_CONNECT_FAILED 82    /* per-request: the gate could not be reached */
#define OMBRIX_RET_SEND_FAILED 83       /* per-request: sending the request failed */
#define OMBRIX_RET_PEER_CLOSED 84       /* per-request: closed before the reply header was complete */
#define OMBRIX_RET_BAD_REPLY_HEADER 85  /* per-request: reply header short or with a wrong mark */
#define OMBRIX_RET_TIMEOUT 500          /* connected-in: no reply within the wait */
#define OMBRIX_RET_UPGRADE_NO_FILE 501  /* upgrade: the file could not be opened */
#define OMBRIX_RET_UPGRADE_RUNNING 502  /* upgrade: one is already running on this session */
#define OMBRIX_RET_NO_MEMORY (-1)       /* no memory for a request buffer */
#define OMBRIX_RET_PICTURE_TOO_LONG (-2) /* picture above OMBRIX_MAX_PICTURE_LENGTH */

/* ------------------------------------------------------------------------ */
/* Callback kinds and messages.                                              */

/* DeviceStatusCallback kind. */
#define OMBRIX_DEVICE_DISCONNECTED 0 /* the session has ended; the handle dies when the callback returns */
#define OMBRIX_DEVICE_LOGON 1        /* a gate logged on; return < 0 to refuse, >= 0 to accept */

/* Talk status callback kind. */
#define OMBRIX_TALK_ENDED 0   /* the talk connection has ended */
#define OMBRIX_TALK_REQUEST 1 /* a gate asks to talk; return 1 to accept */

/* Type word at the start of an event push (DeviceEventCallback's record). */
#define OMBRIX_EVENT_PUSH_RECORD 0 /* an OMBRIX_EVENT_RECORD at offset 4; data follows at offset 580 */
#define OMBRIX_EVENT_PUSH_TYPE1 1  /* 64 bytes the gate defines at offset 4; data follows at offset 68 */
#define OMBRIX_EVENT_PUSH_TYPE9 9  /* no data */
#define OMBRIX_EVENT_PUSH_RECORD_DATA_OFFSET 580
#define OMBRIX_EVENT_PUSH_TYPE1_DATA_OFFSET 68

/* File-message callback messages: (handle, message, a, b). */
#define OMBRIX_MSG_EXPORT_PROGRESS 0        /* logged-on export: a = announced total, b = entries so far */
#define OMBRIX_MSG_IMPORT_PROGRESS 1        /* logged-on import: a = index total, b = entries sent so far */
#define OMBRIX_MSG_UPGRADE_PROGRESS 64      /* connected-in upgrade: a = file size, b = bytes sent */
#define OMBRIX_MSG_EXPORT_PART 66           /* connected-in export: a = parts, b = current part */
#define OMBRIX_MSG_TRANSFER_HEADER_FAILED 100 /* header not received/sent; or the gate failed an upgrade */
#define OMBRIX_MSG_TRANSFER_BLOCK_FAILED 101  /* transfer block not received/sent */
#define OMBRIX_MSG_BAD_ENTRY_MARKS 102      /* logged-on import: a part-file entry has wrong marks */
#define OMBRIX_MSG_TRANSFER_DONE 103        /* export, import or upgrade finished */
#define OMBRIX_MSG_CONNECT_FAILED 105       /* a per-request connection could not be made */
#define OMBRIX_MSG_UPGRADE_NO_ANSWER 106    /* logged-on upgrade: no valid answer after the file */
#define OMBRIX_MSG_IMPORT_REFUSED 107       /* logged-on import refused: a = capacity, b = total (or 0, 0) */
#define OMBRIX_MSG_FILE_OPEN_FAILED 108     /* list, index, part or upgrade file could not be opened */
#define OMBRIX_MSG_UPGRADE_PROGRESS_LOGON 109 /* logged-on upgrade: a = file size, b = bytes sent */
#define OMBRIX_MSG_BAD_REPLY_HEADER 110     /* a per-request reply header was missing or bad */

/* ------------------------------------------------------------------------ */
/* Sizes and limits.                                                         */

#define OMBRIX_DEFAULT_PORT 6666          /* listener port; OMBRIX_Init takes it for ports below 100 */
#define OMBRIX_DEFAULT_TALK_PORT 8888     /* talk listener port; OMBRIX_TalkInit takes it below 100 */
#define OMBRIX_PLAYBACK_PORT 6021         /* the gate streams playback to this port */
#define OMBRIX_MAX_PICTURE_LENGTH 0x800000 /* add/edit person: longer pictures give -2 */
#define OMBRIX_MAX_PATH_LENGTH 254        /* list and upgrade file paths, without the terminator */
#define OMBRIX_AGE_GENDER_TEXT_SIZE 128   /* OMBRIX_GetAgeGenderWorkType: at most 127 characters + NUL */
#define OMBRIX_DOOR_PASSWORD_BLOCK_SIZE 10244 /* door-password block, opaque */
#define OMBRIX_READ_ITEM_SIZE 32          /* OMBRIX_ReadDataItem argument, opaque */
#define OMBRIX_SEARCH_SUMMARY_SIZE 32     /* logged-on OMBRIX_SearchAll summary output */
#define OMBRIX_PLAYBACK_REQUEST_SIZE 64   /* OMBRIX_PlayBackByTime argument */
#define OMBRIX_RECFILE_SEARCH_REQUEST_SIZE 32 /* OMBRIX_SearchRecFile argument, opaque */
#define OMBRIX_RECFILE_ENTRY_SIZE 752     /* one entry of a record-file list, opaque */
#define OMBRIX_PLAYBACK_BUFFER_SIZE 0x300000 /* largest piece handed to the record-file data callback */
#define OMBRIX_TEST_REPORT_MAX_DATA 59392 /* largest data attached to an automated test report */
#define OMBRIX_DEVICE_KEY_SIZE 6          /* discovery: the device key */

/* ------------------------------------------------------------------------ */
/* Records.                                                                  */

/* What a gate sends when it logs on, handed to DeviceStatusCallback. The SDK
 * writes the gate's address as dotted text over offset 64. 260 bytes. */
typedef struct OMBRIX_LOGON_RECORD {
    char text0[64];      /* offset 0 */
    char peerAddress[60]; /* offset 64 */
    uint8_t bytes124[4];
    char text128[32];    /* offset 128 */
    uint8_t bytes160[100];
} OMBRIX_LOGON_RECORD;
OMBRIX_LAYOUT_CHECK(sizeof(OMBRIX_LOGON_RECORD) == 260, logon_size);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_LOGON_RECORD, peerAddress) == 64, logon_peer);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_LOGON_RECORD, text128) == 128, logon_text128);

/* A person (add, edit, import, user information, search results). On the
 * wire and in search results the picture follows the record directly.
 * 512 bytes. */
typedef struct OMBRIX_PERSON_RECORD {
    uint8_t bytes0[8];
    char text8[32];       /* offset 8 */
    uint8_t bytes40[112];
    char text152[32];     /* offset 152 */
    char text184[72];     /* offset 184 */
    char text256[64];     /* offset 256 */
    uint8_t bytes320[8];
    uint32_t pictureLength; /* offset 328: bytes of picture after the record */
    uint8_t bytes332[180];
} OMBRIX_PERSON_RECORD;
OMBRIX_LAYOUT_CHECK(sizeof(OMBRIX_PERSON_RECORD) == 512, person_size);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_PERSON_RECORD, text8) == 8, person_text8);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_PERSON_RECORD, text152) == 152, person_text152);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_PERSON_RECORD, text184) == 184, person_text184);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_PERSON_RECORD, text256) == 256, person_text256);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_PERSON_RECORD, pictureLength) == 328, person_piclen);

/* An event (event pushes of type 0 and event search results); its two
 * attachments follow it, first then second. 576 bytes. */
typedef struct OMBRIX_EVENT_RECORD {
    uint8_t bytes0[36];
    char text36[32];      /* offset 36 */
    uint8_t bytes68[12];
    char text80[32];      /* offset 80; converted in pushed events only */
    uint8_t bytes112[68];
    char text180[32];     /* offset 180 */
    char text212[72];     /* offset 212 */
    char text284[64];     /* offset 284 */
    uint8_t bytes348[179];
    char text527[13];     /* offset 527 */
    uint32_t attachment1Length; /* offset 540 */
    uint32_t attachment2Length; /* offset 544 */
    uint8_t bytes548[28];
} OMBRIX_EVENT_RECORD;
OMBRIX_LAYOUT_CHECK(sizeof(OMBRIX_EVENT_RECORD) == 576, event_size);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_EVENT_RECORD, text36) == 36, event_text36);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_EVENT_RECORD, text80) == 80, event_text80);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_EVENT_RECORD, text180) == 180, event_text180);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_EVENT_RECORD, text212) == 212, event_text212);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_EVENT_RECORD, text284) == 284, event_text284);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_EVENT_RECORD, text527) == 527, event_text527);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_EVENT_RECORD, attachment1Length) == 540, event_att1);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_EVENT_RECORD, attachment2Length) == 544, event_att2);

/* The condition of OMBRIX_SearchAll. The type decides how the results are
 * walked and reach the search callback. 256 bytes. */
typedef struct OMBRIX_SEARCH_CONDITION {
    uint32_t type;          /* offset 0 */
    uint8_t bytes4[24];
    char text28[32];        /* offset 28 */
    uint8_t bytes60[80];
    char text140[64];       /* offset 140 */
    uint8_t bytes204[8];
    uint32_t appendedLength; /* offset 212: added to the announced length on a connected-in search */
    uint8_t bytes216[40];
} OMBRIX_SEARCH_CONDITION;
OMBRIX_LAYOUT_CHECK(sizeof(OMBRIX_SEARCH_CONDITION) == 256, cond_size);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_SEARCH_CONDITION, text28) == 28, cond_text28);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_SEARCH_CONDITION, text140) == 140, cond_text140);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_SEARCH_CONDITION, appendedLength) == 212, cond_appended);

/* Search result of kept type 1: 64 bytes, then extraLength bytes of data. */
typedef struct OMBRIX_SEARCH_RECORD64 {
    uint8_t bytes0[16];
    uint32_t extraLength;   /* offset 16 */
    uint8_t bytes20[44];
} OMBRIX_SEARCH_RECORD64;
OMBRIX_LAYOUT_CHECK(sizeof(OMBRIX_SEARCH_RECORD64) == 64, rec64_size);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_SEARCH_RECORD64, extraLength) == 16, rec64_extra);

/* Search result of kept type 3: 96 bytes. */
typedef struct OMBRIX_SEARCH_RECORD96 {
    uint8_t bytes0[16];
    char text16[64];        /* offset 16 */
    uint8_t bytes80[16];
} OMBRIX_SEARCH_RECORD96;
OMBRIX_LAYOUT_CHECK(sizeof(OMBRIX_SEARCH_RECORD96) == 96, rec96_size);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_SEARCH_RECORD96, text16) == 16, rec96_text16);

/* The best match of OMBRIX_GetMaxSimilarityPersonInfo. 1024 bytes. */
typedef struct OMBRIX_BEST_MATCH_RECORD {
    uint8_t bytes0[8];
    char text8[32];         /* offset 8 */
    uint8_t bytes40[12];
    char text52[32];        /* offset 52 */
    uint8_t bytes84[68];
    char text152[32];       /* offset 152 */
    char text184[72];       /* offset 184 */
    char text256[64];       /* offset 256 */
    uint8_t bytes320[179];
    char text499[13];       /* offset 499 */
    uint8_t bytes512[512];
} OMBRIX_BEST_MATCH_RECORD;
OMBRIX_LAYOUT_CHECK(sizeof(OMBRIX_BEST_MATCH_RECORD) == 1024, best_size);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_BEST_MATCH_RECORD, text8) == 8, best_text8);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_BEST_MATCH_RECORD, text52) == 52, best_text52);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_BEST_MATCH_RECORD, text152) == 152, best_text152);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_BEST_MATCH_RECORD, text184) == 184, best_text184);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_BEST_MATCH_RECORD, text256) == 256, best_text256);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_BEST_MATCH_RECORD, text499) == 499, best_text499);

/* Ten groups at once (command 82, read with OMBRIX_GetServerConfig). The
 * buffer must be zeroed before the request: the SDK takes the gate's answer
 * only into an untouched buffer. 800 bytes. */
typedef struct OMBRIX_GROUP_BLOCK {
    uint32_t leading[10];   /* offset 0 */
    char texts[10][32];     /* offset 40 */
    uint32_t trailing[10];  /* offset 360 */
    uint8_t bytes400[400];
} OMBRIX_GROUP_BLOCK;
OMBRIX_LAYOUT_CHECK(sizeof(OMBRIX_GROUP_BLOCK) == 800, group_size);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_GROUP_BLOCK, texts) == 40, group_texts);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_GROUP_BLOCK, trailing) == 360, group_trailing);

/* An automated test report; dataLength bytes of data are handed beside it.
 * 512 bytes. */
typedef struct OMBRIX_TEST_REPORT {
    uint8_t bytes0[116];
    uint32_t dataLength;    /* offset 116 */
    uint8_t bytes120[392];
} OMBRIX_TEST_REPORT;
OMBRIX_LAYOUT_CHECK(sizeof(OMBRIX_TEST_REPORT) == 512, report_size);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_TEST_REPORT, dataLength) == 116, report_datalen);

/* The request of OMBRIX_PlayBackByTime. The mode decides the pieces the
 * record-file data callback gets: 0 = frames of OMBRIX_PLAYBACK_FRAME_HEAD
 * plus data, 1 = blocks of up to OMBRIX_PLAYBACK_BUFFER_SIZE bytes. 64 bytes. */
typedef struct OMBRIX_PLAYBACK_REQUEST {
    uint8_t bytes0[4];
    uint32_t mode;          /* offset 4 */
    uint8_t bytes8[56];
} OMBRIX_PLAYBACK_REQUEST;
OMBRIX_LAYOUT_CHECK(sizeof(OMBRIX_PLAYBACK_REQUEST) == 64, playback_size);
OMBRIX_LAYOUT_CHECK(offsetof(OMBRIX_PLAYBACK_REQUEST, mode) == 4, playback_mode);

/* Head of a mode-0 playback piece; dataLength bytes follow it. 12 bytes. */
typedef struct OMBRIX_PLAYBACK_FRAME_HEAD {
    uint32_t value0;        /* offset 0 */
    uint32_t dataLength;    /* offset 4 */
    uint32_t value8;        /* offset 8 */
} OMBRIX_PLAYBACK_FRAME_HEAD;
OMBRIX_LAYOUT_CHECK(sizeof(OMBRIX_PLAYBACK_FRAME_HEAD) == 12, frame_head_size);

/* ------------------------------------------------------------------------ */
/* Callbacks. They run on the SDK's threads (a logged-on request reports its */
/* failures, 105 and 110, on the calling thread). A callback that blocks     */
/* stalls the session that delivered it; one that makes a request on that    */
/* same session gets OMBRIX_RET_TIMEOUT at once.                              */

/* kind: OMBRIX_DEVICE_LOGON or OMBRIX_DEVICE_DISCONNECTED. */
typedef int(OMBRIX_CALL* DeviceStatusCallback)(int kind, OMBRIX_HANDLE session,
                                               const OMBRIX_LOGON_RECORD* logon);
/* record: the pushed payload, starting with its type word (OMBRIX_EVENT_PUSH_*);
 * data and length: what follows the type's fixed part (null and 0 for type 9). */
typedef void(OMBRIX_CALL* DeviceEventCallback)(OMBRIX_HANDLE session, const void* record,
                                               const void* data, int32_t length);
/* message: OMBRIX_MSG_*. */
typedef void(OMBRIX_CALL* OMBRIX_FileMessageCallback)(OMBRIX_HANDLE session, int message,
                                                      int32_t a, int32_t b);
/* One call per result record; type is the search type the caller gave. */
typedef void(OMBRIX_CALL* OMBRIX_SearchCallback)(OMBRIX_HANDLE session, int type,
                                                 const void* data, int32_t length);
typedef void(OMBRIX_CALL* OMBRIX_GroupCallback)(OMBRIX_HANDLE session, const void* data,
                                                int32_t length);
typedef void(OMBRIX_CALL* OMBRIX_RecFileDataCallback)(OMBRIX_HANDLE session, const void* data,
                                                      int32_t length);
/* items: count entries of OMBRIX_RECFILE_ENTRY_SIZE bytes; reserved is 0. */
typedef void(OMBRIX_CALL* OMBRIX_RecFileSearchCallback)(OMBRIX_HANDLE session, const void* items,
                                                        int32_t count, int32_t reserved);
/* data: report->dataLength bytes. */
typedef void(OMBRIX_CALL* OMBRIX_AutomatedTestResultCallback)(const OMBRIX_TEST_REPORT* report,
                                                              const void* data);
/* kind: OMBRIX_TALK_REQUEST or OMBRIX_TALK_ENDED; peerAddress: dotted text. */
typedef int(OMBRIX_CALL* OMBRIX_TalkStatusCallback)(int kind, OMBRIX_HANDLE talk,
                                                    const char* peerAddress);
/* One call per audio frame received; reserved is 0. */
typedef void(OMBRIX_CALL* OMBRIX_TalkDataCallback)(OMBRIX_HANDLE talk, const void* data,
                                                   int32_t length, int32_t reserved);
/* One call per device found. Addresses are dotted texts; deviceKey points to
 * OMBRIX_DEVICE_KEY_SIZE bytes; the valueNNN arguments are the values at that
 * offset of the device's answer; count is the number of devices found when
 * delivery began. */
typedef void(OMBRIX_CALL* OMBRIX_SearchServerCallback)(
    int deviceKind, const char* deviceText, const char* senderAddress,
    const uint8_t* deviceKey, uint16_t value114, uint16_t value116,
    const char* address120, const char* address124, const char* address128,
    const char* address132, uint16_t value136, uint32_t value140, int32_t count,
    uint32_t value17);

/* ------------------------------------------------------------------------ */
/* Frame, sessions and callbacks.                                            */

/* Starts the listener (ports below 100 mean OMBRIX_DEFAULT_PORT; a null
 * address means every local address) and device discovery. 1 when discovery
 * started, 0 when not; the listener runs either way. */
OMBRIX_API int OMBRIX_CALL OMBRIX_Init(uint16_t port, DeviceStatusCallback statusCallback,
                                       DeviceEventCallback eventCallback, const char* localAddress);
/* Ends every connected-in session, the listener and discovery. Its value means nothing. */
OMBRIX_API int OMBRIX_CALL OMBRIX_UnInit(void);
OMBRIX_API int OMBRIX_CALL OMBRIX_LogonServer(const char* address, uint16_t port,
                                              const char* userName, const char* password,
                                              OMBRIX_HANDLE* session);
/* Logged-on handle only; a connected-in handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_LogoffServer(OMBRIX_HANDLE session);
/* Logged-on handle only; a connected-in handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_UpdateDeviceUserNameAndPwd(OMBRIX_HANDLE session,
                                                             const char* userName,
                                                             const char* password);
/* Connected-in handle only; a logged-on handle gets 2. The values apply to
 * every session, of both kinds. */
OMBRIX_API int OMBRIX_CALL OMBRIX_SetWaitTimeAndHeartbeatTime(OMBRIX_HANDLE session,
                                                              uint32_t replyWaitMs,
                                                              uint32_t heartbeatMs);
OMBRIX_API int OMBRIX_CALL OMBRIX_FileMsgCallback(OMBRIX_FileMessageCallback callback);
OMBRIX_API int OMBRIX_CALL OMBRIX_FileMsgCallbackLogout(void);
OMBRIX_API int OMBRIX_CALL OMBRIX_SetSearchCallbak(OMBRIX_SearchCallback callback);
OMBRIX_API int OMBRIX_CALL OMBRIX_SetGetGroupCBK(OMBRIX_GroupCallback callback);
OMBRIX_API int OMBRIX_CALL OMBRIX_SetRecFilehDataCallbak(OMBRIX_RecFileDataCallback callback);
OMBRIX_API int OMBRIX_CALL OMBRIX_SetRecFilehSeacrhCallbak(OMBRIX_RecFileSearchCallback callback);
OMBRIX_API int OMBRIX_CALL OMBRIX_SetAutomatedTestResultCBK(OMBRIX_AutomatedTestResultCallback callback);

/* ------------------------------------------------------------------------ */
/* Gate commands. Output buffers must hold the gate's whole reply unless a   */
/* size is given here.                                                       */

/* Connected-in or logged-on handle.
 * type is the command itself. length: when given, at most *length bytes are
 * copied (it is not written back). */
OMBRIX_API int OMBRIX_CALL OMBRIX_GetServerConfig(OMBRIX_HANDLE session, int32_t type,
                                                  void* buffer, int32_t* length);
/* Connected-in or logged-on handle. */
OMBRIX_API int OMBRIX_CALL OMBRIX_SetServerConfig(OMBRIX_HANDLE session, int32_t type,
                                                  const void* buffer, int32_t length);
/* Connected-in or logged-on handle.
 * summary: the gate's summary (OMBRIX_SEARCH_SUMMARY_SIZE bytes when logged on). */
OMBRIX_API int OMBRIX_CALL OMBRIX_SearchAll(OMBRIX_HANDLE session,
                                            const OMBRIX_SEARCH_CONDITION* condition,
                                            void* summary);
/* Connected-in or logged-on handle.
 * item: OMBRIX_READ_ITEM_SIZE bytes; results reach the search callback. */
OMBRIX_API int OMBRIX_CALL OMBRIX_ReadDataItem(OMBRIX_HANDLE session, const void* item);
/* Connected-in handle only; a logged-on handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_StopSearch(OMBRIX_HANDLE session, int32_t value);
/* Connected-in or logged-on handle.
 * picture: person->pictureLength bytes (at most OMBRIX_MAX_PICTURE_LENGTH). */
OMBRIX_API int OMBRIX_CALL OMBRIX_AddPerson(OMBRIX_HANDLE session,
                                            const OMBRIX_PERSON_RECORD* person,
                                            const void* picture);
/* Connected-in or logged-on handle. */
OMBRIX_API int OMBRIX_CALL OMBRIX_EditPerson(OMBRIX_HANDLE session,
                                             const OMBRIX_PERSON_RECORD* person,
                                             const void* picture);
/* Connected-in handle only; a logged-on handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_DelPerson(OMBRIX_HANDLE session, int32_t personNumber,
                                            int32_t flag);
/* Connected-in or logged-on handle. */
OMBRIX_API int OMBRIX_CALL OMBRIX_BatchDelPerson(OMBRIX_HANDLE session, const char* list,
                                                 int32_t value, int32_t flag);
/* Logged-on handle only; a connected-in handle gets 2.
 * mode 0 or 1. */
OMBRIX_API int OMBRIX_CALL OMBRIX_GetUserInfoByID(OMBRIX_HANDLE session, int32_t personNumber,
                                                  OMBRIX_PERSON_RECORD* person, void* picture,
                                                  int32_t mode);
/* Connected-in or logged-on handle. */
OMBRIX_API int OMBRIX_CALL OMBRIX_ImportReqCount(OMBRIX_HANDLE session, int32_t* count);
/* Connected-in or logged-on handle. */
OMBRIX_API int OMBRIX_CALL OMBRIX_ImportStart(OMBRIX_HANDLE session);
/* Connected-in or logged-on handle. */
OMBRIX_API int OMBRIX_CALL OMBRIX_ImportPerson(OMBRIX_HANDLE session,
                                               const OMBRIX_PERSON_RECORD* person,
                                               const void* picture);
/* Connected-in or logged-on handle. */
OMBRIX_API int OMBRIX_CALL OMBRIX_ImportEnd(OMBRIX_HANDLE session);
/* Connected-in or logged-on handle. */
OMBRIX_API int OMBRIX_CALL OMBRIX_PersonListExport(OMBRIX_HANDLE session, const char* path);
/* Logged-on handle only; a connected-in handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_PersonListExportStart(OMBRIX_HANDLE session);
/* Logged-on handle only; a connected-in handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_PersonListImport(OMBRIX_HANDLE session, const char* path);
/* Connected-in or logged-on handle.
 * unused is not read. */
OMBRIX_API int OMBRIX_CALL OMBRIX_FileUpGrade(OMBRIX_HANDLE session, int32_t unused,
                                              const char* path);
/* Connected-in handle only; a logged-on handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_OpenDoor(OMBRIX_HANDLE session, int32_t door);
/* Connected-in or logged-on handle. */
OMBRIX_API int OMBRIX_CALL OMBRIX_FacePictureOpenDoor(OMBRIX_HANDLE session, const void* picture,
                                                      int32_t length);
/* Connected-in handle only; a logged-on handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_GetIPCParam(OMBRIX_HANDLE session, void* output);
/* Connected-in handle only; a logged-on handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_GetEnterIPCParam(OMBRIX_HANDLE session, void* output);
/* Logged-on handle only; a connected-in handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_GetDeviceType(OMBRIX_HANDLE session, int32_t* type);
/* Connected-in handle only; a logged-on handle gets 2.
 * output: OMBRIX_AGE_GENDER_TEXT_SIZE bytes. */
OMBRIX_API int OMBRIX_CALL OMBRIX_GetAgeGenderWorkType(OMBRIX_HANDLE session, char* output);
/* Logged-on handle only; a connected-in handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_GetPictureEigenValue(OMBRIX_HANDLE session, const void* picture,
                                                       int32_t length, void* output,
                                                       int32_t* outputLength);
/* Connected-in handle only; a logged-on handle gets 2.
 * block: OMBRIX_DOOR_PASSWORD_BLOCK_SIZE bytes; OMBRIX_SearchMJPwd writes it back. */
OMBRIX_API int OMBRIX_CALL OMBRIX_AddMJPwd(OMBRIX_HANDLE session, const void* block);
/* Connected-in handle only; a logged-on handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_DeleteMJPwd(OMBRIX_HANDLE session, const void* block);
/* Connected-in handle only; a logged-on handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_SearchMJPwd(OMBRIX_HANDLE session, void* block);
/* Connected-in handle only; a logged-on handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_ClearMJPwd(OMBRIX_HANDLE session);
/* Connected-in handle only; a logged-on handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_Comparison(OMBRIX_HANDLE session, const void* picture1,
                                             const void* picture2, int32_t length1,
                                             int32_t length2, void* output);
/* Connected-in handle only; a logged-on handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_GetDevSnapPic(OMBRIX_HANDLE session, void* picture,
                                                int32_t* length);
/* Logged-on handle only; a connected-in handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_Send485Data(OMBRIX_HANDLE session, const void* data,
                                              int32_t length);
/* Connected-in handle only; a logged-on handle gets 2.
 * The answer reaches the group callback. */
OMBRIX_API int OMBRIX_CALL OMBRIX_GetGroupInfo(OMBRIX_HANDLE session);
/* Connected-in handle only; a logged-on handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_GetMaxSimilarityPersonInfo(OMBRIX_HANDLE session,
                                                             const void* picture, int32_t length,
                                                             OMBRIX_BEST_MATCH_RECORD* record,
                                                             void* matchPicture,
                                                             int32_t* matchPictureLength);

/* ------------------------------------------------------------------------ */
/* Record files and playback (connected-in sessions).                        */

/* Connected-in handle only; a logged-on handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_PlayBackByTime(OMBRIX_HANDLE session,
                                                 const OMBRIX_PLAYBACK_REQUEST* request,
                                                 int32_t unused);
/* Connected-in handle only; a logged-on handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_PlayBackControl(OMBRIX_HANDLE session, int32_t value1,
                                                  int32_t value2);
/* Connected-in handle only; a logged-on handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_PlayBackStop(OMBRIX_HANDLE session);
/* Connected-in handle only; a logged-on handle gets 2.
 * request: OMBRIX_RECFILE_SEARCH_REQUEST_SIZE bytes; unused is not read. */
OMBRIX_API int OMBRIX_CALL OMBRIX_SearchRecFile(OMBRIX_HANDLE session, const void* request,
                                                int32_t unused);

/* ------------------------------------------------------------------------ */
/* Talk.                                                                     */

/* Answers carry these four values when all are non-zero, else 3, 1, 16, 8000. */
OMBRIX_API int OMBRIX_CALL OMBRIX_SetTalkConfig(int32_t value1, int32_t value2, int32_t value3,
                                                int32_t value4);
/* Ports below 100 mean OMBRIX_DEFAULT_TALK_PORT. */
OMBRIX_API int OMBRIX_CALL OMBRIX_TalkInit(const char* localAddress, uint16_t port,
                                           OMBRIX_TalkStatusCallback statusCallback,
                                           OMBRIX_TalkDataCallback dataCallback);
/* Talk handle only (from the talk status callback); a session handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_SendTalkData(OMBRIX_HANDLE talk, const void* data,
                                               int32_t length);
/* Talk handle only (from the talk status callback); a session handle gets 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_StopTalk(OMBRIX_HANDLE talk);
/* Returns 2. */
OMBRIX_API int OMBRIX_CALL OMBRIX_TalkUnInit(void);

/* ------------------------------------------------------------------------ */
/* Device discovery.                                                         */

/* 2 when discovery is not running; otherwise 1, also when nothing was started
 * (timeout or callback zero, or a search already running). */
OMBRIX_API int OMBRIX_CALL OMBRIX_SearchAllServer(uint32_t timeoutMs,
                                                  OMBRIX_SearchServerCallback callback);

#ifdef __cplusplus
}
#endif

#endif /* OMBRIX_API_H */
