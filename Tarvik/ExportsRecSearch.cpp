// Exports of the record search: open and close the search connection, and
// the four searches, each of which runs to its end inside the call.
#include <cstring>

#include "Tarvik.h"
#include "Tarvik/ExportFrame.h"
#include "Tarvik/RecSearchObj.h"
#include "Tarvik/RecordOpenExport.h"
#include "Tarvik/transport/ChannelKinds.h"

using namespace tarvik;

namespace {
// Tied to the size of the condition's text array, so the strnlen below never scans past it even
// when the text has no terminator.
constexpr size_t kConditionTextLimit = sizeof(SNET_REC_FILE_COND::text);

// Shared by both open exports; finalReply is null for the plain form.
int OpenSearch(const char* serverAddress, int32_t port, const char* userName, const char* password,
               SNET_HANDLE* search, int32_t* finalReply)
{
    return Guarded(SNET_RET_FAILED, [&] {
        // A missing address returns SNET_RET_FAILED. Missing credentials, a missing handle
        // pointer, or a name or password longer than kRecordMaxCredential return SNET_RET_INVALID
        // instead.
        if (!serverAddress)
            return SNET_RET_FAILED;
        if (!userName || !password || !search || std::strlen(userName) > kRecordMaxCredential ||
            std::strlen(password) > kRecordMaxCredential)
            return SNET_RET_INVALID;
        RecordOpenArgs args;
        args.address = serverAddress;
        args.port = port;
        args.user = userName;
        args.password = password;
        return OpenRecordObject<CRecSearchObj>(
            args, search, [finalReply](const std::shared_ptr<CRecSearchObj>& obj, const RecordOpenArgs& a) {
                // finalReply is captured by value, as a pointer, and handed to Open unchanged.
                return obj->Open(obj, a, finalReply);
            });
    });
}

template <class F>
int RunSearch(SNET_HANDLE search, const void* cond, F&& run)
{
    // The condition is checked before the handle lookup, so a null condition gives
    // SNET_RET_INVALID even for an unknown handle.
    if (!cond)
        return SNET_RET_INVALID;
    return WithObject<CRecSearchObj>(search, ObjClass::RecSearch, SNET_RET_INVALID, SNET_RET_FAILED, run);
}
}  // namespace

extern "C" {

SNET_API int SNET_CALL SNET_OpenSearchRecInfo(const char* serverAddress, int32_t port, const char* userName,
                                              const char* password, SNET_HANDLE* search)
{
    return OpenSearch(serverAddress, port, userName, password, search, nullptr);
}

SNET_API int SNET_CALL SNET_OpenSearchRecInfoEx(const char* serverAddress, int32_t port, const char* userName,
                                                const char* password, SNET_HANDLE* search, int32_t* finalReply)
{
    // Zeroed before anything else, so the caller reads 0 on every path where Open does not set it.
    if (finalReply)
        *finalReply = 0;
    return OpenSearch(serverAddress, port, userName, password, search, finalReply);
}

SNET_API int SNET_CALL SNET_CloseSearchRecInfo(SNET_HANDLE search)
{
    // The close result is ignored; the export returns SNET_RET_OK in every case.
    CloseObject<CRecSearchObj>(search, ObjClass::RecSearch, SNET_RET_OK, SNET_RET_OK, [](CRecSearchObj& obj) {
        obj.Close();
        return SNET_RET_OK;
    });
    return SNET_RET_OK;
}

SNET_API int SNET_CALL SNET_SearchRecNVS(SNET_HANDLE search, const SNET_REC_NVS_COND* cond)
{
    return RunSearch(search, cond, [&](CRecSearchObj& obj) {
        // The callback is copied out of the condition. A null callback still lets the whole search
        // run, and each result is then dropped.
        const SNET_REC_NVS_CALLBACK callback = cond->callback;
        RecordPayload payload;
        // Eleven payload bytes in this order: 4 from value4, 4 from value8, 2 from value12 and 1
        // from value15.
        payload.U32(static_cast<uint32_t>(cond->value4))
            .U32(static_cast<uint32_t>(cond->value8))
            .U16(static_cast<uint16_t>(cond->value12))
            .U8(cond->value15);
        // Unlike GetRecStatusOfDay this passes true, so the request carries the session value;
        // this callback receives both the body and its length.
        return obj.Search(CMD_SEARCH_REC_NVS, true, payload.Get(), [callback](const uint8_t* body, int length) {
            if (callback)
                callback(body, length);
        });
    });
}

SNET_API int SNET_CALL SNET_SearchRecFile(SNET_HANDLE search, const SNET_REC_FILE_COND* cond)
{
    return RunSearch(search, cond, [&](CRecSearchObj& obj) {
        const SNET_REC_RESULT_CALLBACK callback = cond->callback;
        void* const user = cond->user;
        RecordPayload payload;
        // Field order differs from the struct's, with value276 first. The text goes last without a
        // terminator: a 5-character text adds 5 bytes, and a text that fills the array adds sizeof
        // text bytes.
        payload.U8(cond->value276)
            .U32(static_cast<uint32_t>(cond->value264))
            .U8(cond->value268)
            .Bytes(cond->value270, sizeof cond->value270)
            .U8(cond->value274)
            .Bytes(cond->text, strnlen(cond->text, kConditionTextLimit));
        // The item length is dropped; the callback gets the caller's user value with each item.
        return obj.Search(CMD_SEARCH_REC_FILE, true, payload.Get(), [callback, user](const uint8_t* item, int) {
            if (callback)
                callback(user, item);
        });
    });
}

SNET_API int SNET_CALL SNET_SearchRecFileEX(SNET_HANDLE search, const SNET_REC_FILE_EX_COND* cond)
{
    return RunSearch(search, cond, [&](CRecSearchObj& obj) {
        const SNET_REC_RESULT_CALLBACK callback = cond->callback;
        void* const user = cond->user;
        RecordPayload payload;
        // Each element of cond->value becomes 4 bytes in array order, so N elements make a 4N-byte
        // payload.
        for (int32_t value : cond->value)
            payload.U32(static_cast<uint32_t>(value));
        return obj.Search(CMD_SEARCH_REC_FILE_EX, true, payload.Get(), [callback, user](const uint8_t* item, int) {
            if (callback)
                callback(user, item);
        });
    });
}

SNET_API int SNET_CALL SNET_GetRecStatusOfDay(SNET_HANDLE search, const SNET_REC_DAY_COND* cond)
{
    return RunSearch(search, cond, [&](CRecSearchObj& obj) {
        const SNET_REC_RESULT_CALLBACK callback = cond->callback;
        void* const user = cond->user;
        RecordPayload payload;
        // The payload is only the 4 bytes of value8.
        payload.U32(static_cast<uint32_t>(cond->value8));
        // This one request goes without the session value.
        return obj.Search(CMD_REC_STATUS_OF_DAY, false, payload.Get(), [callback, user](const uint8_t* item, int) {
            if (callback)
                callback(user, item);
        });
    });
}

}  // extern "C"
