// Exports of the frame: start-up and clean-up, message delivery settings,
// discovery and remote configuration, and the family that is not provided.
#include <cstring>

#include "Tarvik.h"
#include "Tarvik/DiagLog.h"
#include "Tarvik/ExportFrame.h"
#include "Tarvik/NetClientApp.h"

using namespace tarvik;

namespace {
CNetClientApp& app() { return CNetClientApp::Instance(); }

// Maps the discovery start state to an export result; any state other than started or bad_argument
// gives SNET_RET_FAILED.
int SearchResult(multicast::SearchStart start)
{
    switch (start) {
    case multicast::SearchStart::started:
        return SNET_RET_OK;
    case multicast::SearchStart::bad_argument:
        return SNET_RET_INVALID;
    default:
        return SNET_RET_FAILED;
    }
}

// Copies exactly sizeof out.bytes bytes, so bytes must point to at least that many.
SNET_IPV6_ADDR Ipv6(const uint8_t* bytes)
{
    SNET_IPV6_ADDR out;
    std::memcpy(out.bytes, bytes, sizeof out.bytes);
    return out;
}

// These run when the library is loaded and unloaded. The lines appear only when Tarvik debug
// output is enabled, since DiagLog checks that first.
__attribute__((constructor)) void OnLoad() { DiagLog("网络库加载"); }
__attribute__((destructor)) void OnUnload() { DiagLog("网络库卸载"); }
}  // namespace

extern "C" {

// value4 is accepted but not passed on. The other settings go to Startup, and its result is
// returned.
SNET_API int SNET_CALL SNET_Startup(SNET_HWND window, uint32_t message, int32_t value3, int32_t /*value4*/,
                                    int32_t centreMode, const char* localAddress)
{
    return Guarded(SNET_RET_FAILED, [&] { return app().Startup(window, message, value3, centreMode, localAddress); });
}

SNET_API int SNET_CALL SNET_Cleanup(void)
{
    return Guarded(SNET_RET_FAILED, [&] { return app().Cleanup(); });
}

// Runs outside Guarded and returns SNET_RET_OK whatever the values.
SNET_API int SNET_CALL SNET_MessageCallback(SNET_MESSAGE_CALLBACK callback, void* user)
{
    app().SetMessageCallback(callback, user);
    return SNET_RET_OK;
}

// The first argument is ignored. The two times go to SetWorkMode as given, and the call always
// returns SNET_RET_OK.
SNET_API int SNET_CALL SNET_WorkMode(int32_t /*unused*/, int32_t replyWaitMs, int32_t connectTimeoutMs)
{
    app().SetWorkMode(replyWaitMs, connectTimeoutMs);
    return SNET_RET_OK;
}

SNET_API int SNET_CALL SNET_SearchAllServer(int32_t timeoutMs, SNET_SEARCH_CALLBACK callback)
{
    return Guarded(SNET_RET_FAILED, [&] {
        std::shared_ptr<multicast::CMultiCommand> discovery = app().Discovery();
        // Discovery is checked before the arguments, so without it even bad arguments give
        // SNET_RET_FAILED.
        if (!discovery)
            return SNET_RET_FAILED;
        // Only zero is refused. A negative timeout becomes a large unsigned value; for example, -1
        // turns into 4294967295.
        if (timeoutMs == 0 || !callback)
            return SNET_RET_INVALID;
        return SearchResult(discovery->search_all_server(
            static_cast<uint32_t>(timeoutMs), [callback](const multicast::FoundDevice& d) {
                // Each found device is passed field by field, and value17 is converted to int32_t
                // for the callback.
                callback(d.kind, d.text, d.sender, d.key, d.value114, d.value116, d.address120, d.address124,
                         d.address128, d.address132, d.value136, d.value140, d.count,
                         static_cast<int32_t>(d.value17));
            }));
    });
}

SNET_API int SNET_CALL SNET_SearchAllServer6(int32_t timeoutMs, SNET_SEARCH6_CALLBACK callback)
{
    return Guarded(SNET_RET_FAILED, [&] {
        // The checks and their order are the same as in SNET_SearchAllServer.
        std::shared_ptr<multicast::CMultiCommand> discovery = app().Discovery();
        if (!discovery)
            return SNET_RET_FAILED;
        if (timeoutMs == 0 || !callback)
            return SNET_RET_INVALID;
        return SearchResult(discovery->search_all_server6(
            static_cast<uint32_t>(timeoutMs), [callback](const multicast::FoundDevice6& d) {
                // The IPv6 form converts each raw address field into SNET_IPV6_ADDR through Ipv6.
                // The other fields keep the order of the IPv4 callback.
                callback(d.kind, d.text, Ipv6(d.address144), d.key, d.value114, d.value116, d.text160,
                         Ipv6(d.address164), Ipv6(d.address180), Ipv6(d.address196), d.value136, d.value140,
                         d.count, static_cast<int32_t>(d.value17));
            }));
    });
}

SNET_API int SNET_CALL SNET_ConfigServer(const uint8_t* deviceKey, const char* userName, const char* password,
                                         const char* newAddress, const char* deviceText, const char* address2,
                                         const char* address3, const char* address4, const char* address5,
                                         uint16_t value1, uint16_t value2, uint16_t value3)
{
    return Guarded(SNET_RET_FAILED, [&] {
        std::shared_ptr<multicast::CMultiCommand> discovery = app().Discovery();
        if (!discovery)
            return SNET_RET_FAILED;
        // No argument is checked here. All pointers and values reach config_server as given, and
        // its result is the export's result unless it throws.
        multicast::ConfigArguments args;
        args.key = deviceKey;
        args.user = userName;
        args.password = password;
        args.new_address = newAddress;
        args.text = deviceText;
        args.address2 = address2;
        args.address3 = address3;
        args.address4 = address4;
        args.address5 = address5;
        args.value1 = value1;
        args.value2 = value2;
        args.value3 = value3;
        return discovery->config_server(args);
    });
}

SNET_API int SNET_CALL SNET_RelayStart(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                       intptr_t, intptr_t, intptr_t)
{
    // The relay family keeps its exported signatures, but every argument is ignored and the result
    // is always SNET_RET_NOT_PROVIDED.
    return SNET_RET_NOT_PROVIDED;
}

SNET_API int SNET_CALL SNET_RelayStop(void) { return SNET_RET_NOT_PROVIDED; }

SNET_API int SNET_CALL SNET_RelayGetNVS(intptr_t, intptr_t, intptr_t) { return SNET_RET_NOT_PROVIDED; }

SNET_API int SNET_CALL SNET_RelayDeleteNVS(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                           intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                           intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                           intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                           intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                           intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                           intptr_t, intptr_t, intptr_t)
{
    return SNET_RET_NOT_PROVIDED;
}

SNET_API int SNET_CALL SNET_RelayGetNVSClient(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                              intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                              intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                              intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                              intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                              intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                              intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                              intptr_t, intptr_t, intptr_t, intptr_t, intptr_t)
{
    return SNET_RET_NOT_PROVIDED;
}

SNET_API int SNET_CALL SNET_RelayServerQuery(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t)
{
    return SNET_RET_NOT_PROVIDED;
}

SNET_API int SNET_CALL SNET_GetInfoByDDNS(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t)
{
    // Unlike the relay calls, this reports SNET_RET_FAILED rather than SNET_RET_NOT_PROVIDED.
    return SNET_RET_FAILED;
}

}  // extern "C"
