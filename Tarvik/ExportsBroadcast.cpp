// Exports of the broadcast: start and stop, clients, their records, audio.
#include <cstring>

#include "Tarvik.h"
#include "Tarvik/ExportFrame.h"
#include "Tarvik/TalkBroadMgr.h"

using namespace tarvik;

namespace {
constexpr size_t kMaxCredential = 16;
constexpr size_t kMaxLogonText = 63;
}  // namespace

extern "C" {

SNET_API int SNET_CALL SNET_BroadcastStart(SNET_HWND window)
{
    return Guarded(SNET_RET_FAILED, [&] { return CTalkBroadMgr::Instance().Start(window); });
}

SNET_API int SNET_CALL SNET_BroadcastStop(void)
{
    return Guarded(SNET_RET_FAILED, [&] { return CTalkBroadMgr::Instance().Stop(); });
}

SNET_API int SNET_CALL SNET_BroadcastAddClient(const char* serverAddress, int32_t port, const char* logonText,
                                               const char* userName, const char* password, SNET_HANDLE* client)
{
    // Checks run in this order. An address containing a colon (an IPv6 text) gives SNET_RET_FAILED
    // before the null checks run, even when other arguments are missing. A null address passes on
    // to AddClient.
    return Guarded(SNET_RET_FAILED, [&] {
        // The broadcast is made over IPv4 only.
        if (serverAddress && std::strchr(serverAddress, ':'))
            return SNET_RET_FAILED;
        if (!logonText || !userName || !password || !client)
            return SNET_RET_INVALID;
        // Lengths are counted in bytes without the terminator. A 16-character user name passes and
        // 17 gives SNET_RET_INVALID; the logon text may have up to 63.
        if (std::strlen(userName) > kMaxCredential || std::strlen(password) > kMaxCredential ||
            std::strlen(logonText) > kMaxLogonText)
            return SNET_RET_INVALID;
        BroadcastAddArguments args;
        args.address = serverAddress;
        args.port = port;
        args.logonText = logonText;
        args.user = userName;
        args.password = password;
        return CTalkBroadMgr::Instance().AddClient(args, client);
    });
}

SNET_API int SNET_CALL SNET_BroadcastDelClient(SNET_HANDLE client)
{
    // The manager drops a client only while the broadcast is started; otherwise this gives
    // SNET_RET_FAILED. CloseObject still deletes the object afterwards if its connection has gone.
    return CloseObject<CTalkBroadcastObj>(client, ObjClass::TalkBroadcast, SNET_RET_INVALID, SNET_RET_FAILED,
                                          [](CTalkBroadcastObj& obj) {
                                              CTalkBroadMgr& manager = CTalkBroadMgr::Instance();
                                              if (!manager.Started())
                                                  return SNET_RET_FAILED;
                                              return manager.DelClient(obj);
                                          });
}

SNET_API int SNET_CALL SNET_BroadcastClientInfo(SNET_HANDLE client, SNET_BROADCAST_CLIENT_INFO* info)
{
    // A null info is refused before the handle is looked up, so it gives SNET_RET_INVALID even for
    // a valid handle.
    if (!info)
        return SNET_RET_INVALID;
    return WithObject<CTalkBroadcastObj>(
        client, ObjClass::TalkBroadcast, SNET_RET_INVALID, SNET_RET_FAILED,
        [&](CTalkBroadcastObj& obj) { return CTalkBroadMgr::Instance().ClientInfo(obj, info); });
}

SNET_API int SNET_CALL SNET_BroadcastAllClientInfo(SNET_BROADCAST_CLIENT_INFO* buffer, int32_t* size)
{
    // Only size is checked here; a null buffer is passed on to AllClientInfo as given.
    if (!size)
        return SNET_RET_INVALID;
    return Guarded(SNET_RET_FAILED, [&] { return CTalkBroadMgr::Instance().AllClientInfo(buffer, size); });
}

SNET_API int SNET_CALL SNET_BroadcastSend(const void* data, int32_t length, int32_t audioFormat)
{
    return Guarded(SNET_RET_FAILED, [&] {
        CTalkBroadMgr& manager = CTalkBroadMgr::Instance();
        if (!manager.Started())
            return SNET_RET_FAILED;
        // Nothing can be sent from a missing block.
        if (!data || length <= 0)
            return length > kBroadcastBlockLimit ? SNET_RET_TOO_LONG : SNET_RET_INVALID;
        return manager.Send(data, length, audioFormat);
    });
}

}  // extern "C"
