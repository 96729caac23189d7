// Exports of the record files: open for pulling or for playback, the pull
// requests, the playback controls, and close.
#include <cstring>

#include "Tarvik.h"
#include "Tarvik/ExportFrame.h"
#include "Tarvik/RecFileObj.h"
#include "Tarvik/RecordOpenExport.h"

using namespace tarvik;

namespace {

// Shared body of both open exports. The record pointer is only checked for null here, so each
// caller's lambda may then dereference its own copy of it. The four open texts are checked against
// kRecordMaxCredential before any object is made.
template <class Open>
int OpenFile(const char* serverAddress, int32_t port, const char* logonText, const char* userName,
             const char* password, const void* record, SNET_HANDLE* file, Open&& open)
{
    // The lambda captures by reference, which holds because Guarded and OpenRecordObject are both
    // called within this function; SNET_RET_FAILED is the code handed to Guarded.
    return Guarded(SNET_RET_FAILED, [&] {
        if (!record || !file || !OpenTextsFit(serverAddress, logonText, userName, password, kRecordMaxCredential))
            return SNET_RET_INVALID;
        RecordOpenArgs args;
        args.address = serverAddress;
        args.port = port;
        args.logonText = logonText;
        args.user = userName;
        args.password = password;
        // Whether the pull open or the playback open runs is decided only by the lambda each
        // export passes in.
        return OpenRecordObject<CRecFileObj>(args, file, open);
    });
}

// Every per-handle export below goes through here. The handle is looked up as a record file, with
// SNET_RET_INVALID and SNET_RET_FAILED handed to WithObject, and op runs on the object found.
template <class F>
int OnFile(SNET_HANDLE file, F&& op)
{
    return WithObject<CRecFileObj>(file, ObjClass::RecFile, SNET_RET_INVALID, SNET_RET_FAILED, op);
}
}  // namespace

extern "C" {

SNET_API int SNET_CALL SNET_OpenFile(const char* serverAddress, int32_t port, const char* logonText,
                                     const char* userName, const char* password, SNET_FILE_OPEN_RECORD* record,
                                     SNET_HANDLE* file)
{
    return OpenFile(serverAddress, port, logonText, userName, password, record, file,
                    [&](const std::shared_ptr<CRecFileObj>& obj, const RecordOpenArgs& args) {
                        // OpenPull is given its own shared pointer as well as the object, and the
                        // record pointer that OpenFile has already checked for null.
                        return obj->OpenPull(obj, args, record);
                    });
}

SNET_API int SNET_CALL SNET_OpenFileEx(const char* serverAddress, int32_t port, const char* logonText,
                                       const char* userName, const char* password,
                                       const SNET_PLAYBACK_RECORD* playback, SNET_HANDLE* file)
{
    return OpenFile(serverAddress, port, logonText, userName, password, playback, file,
                    [&](const std::shared_ptr<CRecFileObj>& obj, const RecordOpenArgs& args) {
                        // Dereferencing playback is covered by the null check on record in
                        // OpenFile, since it is the same pointer.
                        return obj->OpenPush(obj, args, *playback);
                    });
}

SNET_API int SNET_CALL SNET_CloseFile(SNET_HANDLE file)
{
    // Whatever CloseObject returns, the export reports SNET_RET_OK, so a stale or repeated handle
    // gives the caller no error.
    CloseObject<CRecFileObj>(file, ObjClass::RecFile, SNET_RET_OK, SNET_RET_OK, [](CRecFileObj& obj) {
        obj.Close();
        return SNET_RET_OK;
    });
    return SNET_RET_OK;
}

SNET_API int SNET_CALL SNET_ReadFile(SNET_HANDLE file, int32_t elementSize, int32_t elementCount, void* buffer,
                                     int32_t* bytesRead)
{
    // Element size, count and the output pointers are not checked here; they go straight to Read.
    return OnFile(file, [&](CRecFileObj& obj) { return obj.Read(elementSize, elementCount, buffer, bytesRead); });
}

SNET_API int SNET_CALL SNET_WriteFile(SNET_HANDLE file, const void* data, int32_t elementSize, int32_t elementCount,
                                      void* /*value5*/)
{
    return OnFile(file, [&](CRecFileObj& obj) { return obj.Write(data, elementSize, elementCount); });
}

SNET_API int SNET_CALL SNET_SeekFile(SNET_HANDLE file, int32_t value1, int32_t value2)
{
    return OnFile(file, [&](CRecFileObj& obj) { return obj.Seek(value1, value2); });
}

SNET_API int SNET_CALL SNET_SeekFileEx(SNET_HANDLE file, int32_t position, int32_t mode)
{
    return OnFile(file, [&](CRecFileObj& obj) { return obj.SeekEx(position, mode); });
}

SNET_API int SNET_CALL SNET_SpeedFile(SNET_HANDLE file, int32_t value1, int32_t value2, int32_t value3)
{
    return OnFile(file, [&](CRecFileObj& obj) { return obj.Speed(value1, value2, value3); });
}

SNET_API int SNET_CALL SNET_StepFile(SNET_HANDLE file, int32_t value1, int32_t value2)
{
    return OnFile(file, [&](CRecFileObj& obj) { return obj.Step(value1, value2); });
}

SNET_API int SNET_CALL SNET_TellFile(SNET_HANDLE file, int32_t* position)
{
    return OnFile(file, [&](CRecFileObj& obj) { return obj.Tell(position); });
}

SNET_API int SNET_CALL SNET_EofFile(SNET_HANDLE file, int32_t* eof)
{
    return OnFile(file, [&](CRecFileObj& obj) { return obj.Eof(eof); });
}

SNET_API int SNET_CALL SNET_ReadFirstFrame(SNET_HANDLE file, void* buffer, int32_t* length, int32_t* frameValue)
{
    // ReadFirstFrame and ReadNextFrame differ only in the first argument to ReadFrame, true here
    // and false below.
    return OnFile(file, [&](CRecFileObj& obj) { return obj.ReadFrame(true, buffer, length, frameValue); });
}

SNET_API int SNET_CALL SNET_ReadNextFrame(SNET_HANDLE file, void* buffer, int32_t* length, int32_t* frameValue)
{
    return OnFile(file, [&](CRecFileObj& obj) { return obj.ReadFrame(false, buffer, length, frameValue); });
}

}  // extern "C"
