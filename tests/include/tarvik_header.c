/*
 * Pins the video-server SDK's public interface: every export by its plain
 * name and exact signature, and every callback type. Applications are
 * compiled against these signatures, so a change to one must be a deliberate
 * edit here too. Nothing is called and nothing is linked: the checks are all
 * in unevaluated sizeof expressions, where a pointer comparison of distinct
 * function types is a diagnostic (an error under -Werror). The record
 * layouts are checked by the header itself on each build width.
 */
#include "Tarvik.h"

#include <stddef.h>
#include <stdint.h>

/* Short spellings so the long relay signatures stay readable; both stay defined to the end of the
   file and are used only inside the two lists below. */
#define I intptr_t
/* Stands for const char*, the type of every string parameter and callback argument in the lists. */
#define C const char*

/* name, expected function-pointer type */
#define TARVIK_EXPORTS(X) \
    X(SNET_Startup, int (SNET_CALL *)(SNET_HWND, uint32_t, int32_t, int32_t, int32_t, C)) \
    X(SNET_Cleanup, int (SNET_CALL *)(void)) \
    X(SNET_MessageCallback, int (SNET_CALL *)(SNET_MESSAGE_CALLBACK, void*)) \
    X(SNET_WorkMode, int (SNET_CALL *)(int32_t, int32_t, int32_t)) \
    X(SNET_RelayStart, int (SNET_CALL *)(I, I, I, I, I, I, I, I, I, I)) \
    X(SNET_RelayStop, int (SNET_CALL *)(void)) \
    X(SNET_RelayGetNVS, int (SNET_CALL *)(I, I, I)) \
    X(SNET_RelayDeleteNVS, int (SNET_CALL *)(I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, \
        I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I)) \
    X(SNET_RelayGetNVSClient, int (SNET_CALL *)(I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, \
        I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, I, \
        I, I)) \
    X(SNET_RelayServerQuery, int (SNET_CALL *)(I, I, I, I, I, I)) \
    X(SNET_GetInfoByDDNS, int (SNET_CALL *)(I, I, I, I, I, I)) \
    X(SNET_LogonServer, int (SNET_CALL *)(C, int32_t, C, C, C, void*, SNET_HANDLE*, SNET_HWND)) \
    X(SNET_LogoffServer, int (SNET_CALL *)(SNET_HANDLE)) \
    X(SNET_ReadServerInfo, int (SNET_CALL *)(SNET_HANDLE, SNET_SERVER_INFO*)) \
    X(SNET_GetServerConfig, int (SNET_CALL *)(SNET_HANDLE, int32_t, void*, int32_t*, int32_t*)) \
    X(SNET_SetServerConfig, int (SNET_CALL *)(SNET_HANDLE, int32_t, const void*, int32_t, int32_t)) \
    X(SNET_Update, int (SNET_CALL *)(SNET_HANDLE, int32_t, C)) \
    X(SNET_OpenChannel, int (SNET_CALL *)(C, int32_t, C, C, C, const SNET_CLIENT_INFO*, \
        SNET_HANDLE*, SNET_HWND)) \
    X(SNET_CloseChannel, int (SNET_CALL *)(SNET_HANDLE)) \
    X(SNET_ReadChannelInfo, int (SNET_CALL *)(SNET_HANDLE, SNET_CHANNEL_INFO*)) \
    X(SNET_OpenSearchRecInfo, int (SNET_CALL *)(C, int32_t, C, C, SNET_HANDLE*)) \
    X(SNET_OpenSearchRecInfoEx, int (SNET_CALL *)(C, int32_t, C, C, SNET_HANDLE*, int32_t*)) \
    X(SNET_CloseSearchRecInfo, int (SNET_CALL *)(SNET_HANDLE)) \
    X(SNET_SearchRecNVS, int (SNET_CALL *)(SNET_HANDLE, const SNET_REC_NVS_COND*)) \
    X(SNET_SearchRecFile, int (SNET_CALL *)(SNET_HANDLE, const SNET_REC_FILE_COND*)) \
    X(SNET_SearchRecFileEX, int (SNET_CALL *)(SNET_HANDLE, const SNET_REC_FILE_EX_COND*)) \
    X(SNET_GetRecStatusOfDay, int (SNET_CALL *)(SNET_HANDLE, const SNET_REC_DAY_COND*)) \
    X(SNET_OpenFile, int (SNET_CALL *)(C, int32_t, C, C, C, SNET_FILE_OPEN_RECORD*, SNET_HANDLE*)) \
    X(SNET_OpenFileEx, int (SNET_CALL *)(C, int32_t, C, C, C, const SNET_PLAYBACK_RECORD*, \
        SNET_HANDLE*)) \
    X(SNET_CloseFile, int (SNET_CALL *)(SNET_HANDLE)) \
    X(SNET_ReadFile, int (SNET_CALL *)(SNET_HANDLE, int32_t, int32_t, void*, int32_t*)) \
    X(SNET_WriteFile, int (SNET_CALL *)(SNET_HANDLE, const void*, int32_t, int32_t, void*)) \
    X(SNET_SeekFile, int (SNET_CALL *)(SNET_HANDLE, int32_t, int32_t)) \
    X(SNET_SeekFileEx, int (SNET_CALL *)(SNET_HANDLE, int32_t, int32_t)) \
    X(SNET_SpeedFile, int (SNET_CALL *)(SNET_HANDLE, int32_t, int32_t, int32_t)) \
    X(SNET_StepFile, int (SNET_CALL *)(SNET_HANDLE, int32_t, int32_t)) \
    X(SNET_TellFile, int (SNET_CALL *)(SNET_HANDLE, int32_t*)) \
    X(SNET_EofFile, int (SNET_CALL *)(SNET_HANDLE, int32_t*)) \
    X(SNET_ReadFirstFrame, int (SNET_CALL *)(SNET_HANDLE, void*, int32_t*, int32_t*)) \
    X(SNET_ReadNextFrame, int (SNET_CALL *)(SNET_HANDLE, void*, int32_t*, int32_t*)) \
    X(SNET_TalkRequsest, int (SNET_CALL *)(C, int32_t, C, C, C, SNET_TALK_CALLBACK, void*, \
        SNET_HANDLE*, SNET_HWND)) \
    X(SNET_TalkStop, int (SNET_CALL *)(SNET_HANDLE)) \
    X(SNET_TalkReadInfo, int (SNET_CALL *)(SNET_HANDLE, SNET_TALK_INFO*)) \
    X(SNET_TalkSend, int (SNET_CALL *)(SNET_HANDLE, const void*, int32_t)) \
    X(SNET_BroadcastStart, int (SNET_CALL *)(SNET_HWND)) \
    X(SNET_BroadcastAddClient, int (SNET_CALL *)(C, int32_t, C, C, C, SNET_HANDLE*)) \
    X(SNET_BroadcastDelClient, int (SNET_CALL *)(SNET_HANDLE)) \
    X(SNET_BroadcastClientInfo, int (SNET_CALL *)(SNET_HANDLE, SNET_BROADCAST_CLIENT_INFO*)) \
    X(SNET_BroadcastAllClientInfo, int (SNET_CALL *)(SNET_BROADCAST_CLIENT_INFO*, int32_t*)) \
    X(SNET_BroadcastStop, int (SNET_CALL *)(void)) \
    X(SNET_BroadcastSend, int (SNET_CALL *)(const void*, int32_t, int32_t)) \
    X(SNET_OpenPicture, int (SNET_CALL *)(C, int32_t, C, C, C, const SNET_PICTURE_REQUEST*, \
        SNET_HANDLE*, SNET_HWND)) \
    X(SNET_ClosePicture, int (SNET_CALL *)(SNET_HANDLE)) \
    X(SNET_CapturePicture, int (SNET_CALL *)(SNET_HANDLE, int32_t)) \
    X(SNET_ReadPictureInfo, int (SNET_CALL *)(SNET_HANDLE, SNET_PICTURE_INFO*)) \
    X(SNET_ViewPushRequest, int (SNET_CALL *)(C, int32_t, C, C, C, const SNET_VIEWPUSH_PARAM*, \
        SNET_HANDLE*, SNET_HWND)) \
    X(SNET_ViewPushStop, int (SNET_CALL *)(SNET_HANDLE)) \
    X(SNET_ViewPushReadInfo, int (SNET_CALL *)(SNET_HANDLE, SNET_VIEWPUSH_INFO*)) \
    X(SNET_ViewPushSend, int (SNET_CALL *)(SNET_HANDLE, const void*, int32_t, int32_t)) \
    X(SNET_ViewPushScreenMode, int (SNET_CALL *)(SNET_HANDLE, int32_t, int32_t)) \
    X(SNET_SearchAllServer, int (SNET_CALL *)(int32_t, SNET_SEARCH_CALLBACK)) \
    X(SNET_SearchAllServer6, int (SNET_CALL *)(int32_t, SNET_SEARCH6_CALLBACK)) \
    X(SNET_ConfigServer, int (SNET_CALL *)(const uint8_t*, C, C, C, C, C, C, C, C, \
        uint16_t, uint16_t, uint16_t)) \
    X(SNET_CS_SetIPv6, int (SNET_CALL *)(int32_t)) \
    X(SNET_CS_Start, int (SNET_CALL *)(SNET_CHECKUSER_CALLBACK, int32_t, void*)) \
    X(SNET_CS_Stop, int (SNET_CALL *)(void)) \
    X(SNET_CS_LogonServer, int (SNET_CALL *)(int32_t, void*, SNET_HANDLE*)) \
    X(SNET_CS_OpenChannel, int (SNET_CALL *)(int32_t, const SNET_CLIENT_INFO*, SNET_HANDLE*)) \
    X(SNET_CS_TalkRequest, int (SNET_CALL *)(int32_t, SNET_TALK_CALLBACK, void*, SNET_HANDLE*)) \
    X(SNET_CS_BroadcastAddClient, int (SNET_CALL *)(int32_t, SNET_HANDLE*)) \
    X(SNET_CS_OpenSearchRecInfo, int (SNET_CALL *)(int32_t, SNET_HANDLE*)) \
    X(SNET_CS_OpenFile, int (SNET_CALL *)(int32_t, const SNET_PLAYBACK_RECORD*, SNET_HANDLE*))

/* Callback types the application implements, and the notification window's
 * two functions: an expression of the declared type, the expected type. */
#define TARVIK_CALLBACKS(X) \
    X(message, (SNET_MESSAGE_CALLBACK)0, void (SNET_CALL *)(int32_t, void*, void*)) \
    X(data, (SNET_DATA_CALLBACK)0, void (SNET_CALL *)(SNET_HANDLE, const void*, void*, void*, \
        int32_t, const SNET_MEDIA_DESC*)) \
    X(file_data, (SNET_FILE_DATA_CALLBACK)0, void (SNET_CALL *)(SNET_HANDLE, const void*, int32_t, \
        int32_t, void*, void*)) \
    X(talk, (SNET_TALK_CALLBACK)0, void (SNET_CALL *)(SNET_HANDLE, const void*, int32_t, void*)) \
    X(picture, (SNET_PICTURE_CALLBACK)0, void (SNET_CALL *)(SNET_HANDLE, const void*, int32_t, \
        void*, void*)) \
    X(rec_nvs, (SNET_REC_NVS_CALLBACK)0, void (SNET_CALL *)(const void*, int32_t)) \
    X(rec_result, (SNET_REC_RESULT_CALLBACK)0, void (SNET_CALL *)(void*, const void*)) \
    X(search, (SNET_SEARCH_CALLBACK)0, void (SNET_CALL *)(int32_t, C, C, const uint8_t*, uint16_t, \
        uint16_t, C, C, C, C, uint16_t, uint32_t, int32_t, int32_t)) \
    X(search6, (SNET_SEARCH6_CALLBACK)0, void (SNET_CALL *)(int32_t, C, SNET_IPV6_ADDR, \
        const uint8_t*, uint16_t, uint16_t, C, SNET_IPV6_ADDR, SNET_IPV6_ADDR, SNET_IPV6_ADDR, \
        uint16_t, uint32_t, int32_t, int32_t)) \
    X(checkuser, (SNET_CHECKUSER_CALLBACK)0, int (SNET_CALL *)(int32_t, int32_t, int32_t, int32_t, \
        uint32_t, int32_t, C, C, C, const void*)) \
    X(window_post, ((SNET_NOTIFY_WINDOW*)0)->post, \
        int (SNET_CALL *)(void*, uint32_t, int32_t, void*)) \
    X(window_send, ((SNET_NOTIFY_WINDOW*)0)->send, \
        void (SNET_CALL *)(void*, uint32_t, int32_t, void*))

/* A duplicate name in the list would redefine its typedef, which C99 refuses. */
#define CHECK_EXPORT(name, type) typedef char export_##name[sizeof(&name == (type)0)];
/* Each entry becomes, e.g., typedef char export_SNET_CloseChannel[sizeof(&SNET_CloseChannel ==
   (int (SNET_CALL *)(SNET_HANDLE))0)]; an undeclared name, or a pointer type other than the
   expected one, makes the comparison ill-formed, while a matching one gives an array of
   sizeof(int) chars, always a valid size. The commas inside each parenthesized type do not split
   the macro argument, so every signature reaches X as one argument. */
TARVIK_EXPORTS(CHECK_EXPORT)

#define SIZE_OF_EXPORT(name, type) sizeof(&name),
static const size_t export_sizes[] = {TARVIK_EXPORTS(SIZE_OF_EXPORT)};
/* The array length is 1 when the list yields exactly 72 entries and -1 otherwise, which no array
   type may have, so adding or dropping an export without changing this count stops the build. */
typedef char export_count_is_72[sizeof export_sizes / sizeof export_sizes[0] == 72 ? 1 : -1];

#define CHECK_CALLBACK(tag, declared, type) \
    typedef char callback_##tag[sizeof(declared == (type)0)];
/* As with exports, each declared expression is compared with a null pointer of the expected type;
   window_post and window_send name a member through a null SNET_NOTIFY_WINDOW pointer, which is
   fine here because sizeof never evaluates its operand, so the member's type is checked without
   any access. */
TARVIK_CALLBACKS(CHECK_CALLBACK)

int main(void)
{
    /* Declared before the loop because the file compiles as C99 in the style of the rest of the
       test sources. */
    size_t i;
    /* Each entry is the size of a pointer to one export; the loop requires it to equal the size of
       a plain function pointer and returns 1 at the first that differs, the one check made when
       the program runs rather than when it compiles. */
    for (i = 0; i < sizeof export_sizes / sizeof export_sizes[0]; ++i)
        if (export_sizes[i] != sizeof(void (*)(void)))
            return 1;
    /* Reaching here means every pointer size matched; the type checks have already passed, or the
       file would not have compiled. */
    return 0;
}
