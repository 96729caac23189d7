// Exports of the live channels: open over TCP, UDP or multicast, read the
// channel's information, close.
#include <cstring>
#include <memory>
#include <new>

#include "Tarvik.h"
#include "Tarvik/ExportFrame.h"
#include "Tarvik/VAMultiObj.h"
#include "Tarvik/VAObj.h"
#include "Tarvik/VAUdpObj.h"
#include "platform/debug_log.h"

using namespace tarvik;

namespace {
constexpr size_t kMaxCredential = 15;
constexpr size_t kMaxLogonText = 63;

std::shared_ptr<CVAObj> MakeChannel(int32_t transport)
{
    switch (transport) {
    case SNET_TRANSPORT_TCP:
        return std::shared_ptr<CVAObj>(new (std::nothrow) CVAObj);
    case SNET_TRANSPORT_UDP:
        return std::shared_ptr<CVAObj>(new (std::nothrow) CVAUdpObj);
    default:
        return std::shared_ptr<CVAObj>(new (std::nothrow) CVAMultiObj);
    }
}
}  // namespace

extern "C" {

SNET_API int SNET_CALL SNET_OpenChannel(const char* serverAddress, int32_t port, const char* logonText,
                                        const char* userName, const char* password, const SNET_CLIENT_INFO* client,
                                        SNET_HANDLE* channel, SNET_HWND window)
{
    return Guarded(SNET_RET_OPEN_FAULT, [&] {
        if (!serverAddress || !client || !logonText || !userName || !password || !channel)
            return SNET_RET_INVALID;
        if (std::strlen(userName) > kMaxCredential || std::strlen(password) > kMaxCredential ||
            std::strlen(logonText) > kMaxLogonText)
            return SNET_RET_INVALID;
        if (client->transport != SNET_TRANSPORT_TCP && client->transport != SNET_TRANSPORT_UDP &&
            client->transport != SNET_TRANSPORT_MULTICAST)
            return SNET_RET_INVALID;
        std::shared_ptr<CVAObj> obj = MakeChannel(client->transport);
        if (!obj) {
            platform::debug_output(platform::DebugSource::Tarvik, "malloc new CVAObj err!\n");
            return SNET_RET_CREATE_FAILED;
        }
        ObjectTable::Instance().Add(obj);
        ChannelArguments args;
        args.address = serverAddress;
        args.port = port & 0xffff;
        args.logonText = logonText;
        args.user = userName;
        args.password = password;
        args.client = *client;
        args.window = window;
        const int result = obj->OpenChannel(obj, args);
        if (result != SNET_RET_OK) {
            ObjectTable::Instance().Delete(obj.get());
            return result;
        }
        *channel = obj->Handle();
        return SNET_RET_OK;
    });
}

SNET_API int SNET_CALL SNET_CloseChannel(SNET_HANDLE channel)
{
    CloseObject<CVAObj>(channel, ObjClass::VA, SNET_RET_OK, SNET_RET_OK, [](CVAObj& obj) {
        obj.CloseChannel();
        return SNET_RET_OK;
    });
    return SNET_RET_OK;
}

SNET_API int SNET_CALL SNET_ReadChannelInfo(SNET_HANDLE channel, SNET_CHANNEL_INFO* info)
{
    if (!info)
        return SNET_RET_INVALID;
    return WithObject<CVAObj>(channel, ObjClass::VA, SNET_RET_INVALID, SNET_RET_INVALID, [&](CVAObj& obj) {
        *info = obj.Info();
        return SNET_RET_OK;
    });
}

}  // extern "C"
