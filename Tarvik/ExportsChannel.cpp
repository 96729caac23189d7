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
// This is the longest user name or password accepted, in bytes without the terminator: 15 passes
// and 16 gives SNET_RET_INVALID.
constexpr size_t kMaxCredential = 15;

// Picks the channel class by transport. The default case is reached only by
// SNET_TRANSPORT_MULTICAST, since the caller checks the transport first. A failed nothrow
// allocation yields an empty pointer.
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
        // Null pointers and overlong texts all give SNET_RET_INVALID before any object is made.
        if (!client || !channel || !OpenTextsFit(serverAddress, logonText, userName, password, kMaxCredential))
            return SNET_RET_INVALID;
        if (client->transport != SNET_TRANSPORT_TCP && client->transport != SNET_TRANSPORT_UDP &&
            client->transport != SNET_TRANSPORT_MULTICAST)
            return SNET_RET_INVALID;
        std::shared_ptr<CVAObj> obj = MakeChannel(client->transport);
        if (!obj) {
            platform::debug_output(platform::DebugSource::Tarvik, "malloc new CVAObj err!\n");
            return SNET_RET_CREATE_FAILED;
        }
        ChannelArguments args;
        args.address = serverAddress;
        // Only the low 16 bits are kept; for example, 65537 becomes 1.
        args.port = port & 0xffff;
        args.logonText = logonText;
        args.user = userName;
        args.password = password;
        args.client = *client;
        args.window = window;
        // OpenChannel receives the object's own shared pointer along with the arguments; a fault
        // inside it gives SNET_RET_OPEN_FAULT.
        return OpenObject(obj, channel, SNET_RET_OPEN_FAULT,
                          [&](const std::shared_ptr<CVAObj>& o) { return o->OpenChannel(o, args); });
    });
}

SNET_API int SNET_CALL SNET_CloseChannel(SNET_HANDLE channel)
{
    // Closing always reports SNET_RET_OK. An unknown handle, a fault and CloseChannel's outcome
    // all end the same way.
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
    // A fault here also gives SNET_RET_INVALID, so the caller cannot tell it apart from an unknown
    // handle.
    return WithObject<CVAObj>(channel, ObjClass::VA, SNET_RET_INVALID, SNET_RET_INVALID, [&](CVAObj& obj) {
        *info = obj.Info();
        return SNET_RET_OK;
    });
}

}  // extern "C"
