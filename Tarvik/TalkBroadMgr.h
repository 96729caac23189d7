// CTalkBroadMgr: the broadcast of one process. It keeps the list of
// broadcast clients in the order they were added and copies every block of
// audio to the clients whose audio format matches. The list holds one
// reference on each client's connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Tarvik.h"
#include "Tarvik/TalkBroadcastObj.h"

namespace tarvik {

class CAbstractChannel;

inline constexpr int32_t kBroadcastBlockLimit = 1024;

struct BroadcastAddArguments {
    const char* address = nullptr;
    int32_t port = 0;
    const char* logonText = nullptr;
    const char* user = nullptr;
    const char* password = nullptr;
};

class CTalkBroadMgr {
public:
    static CTalkBroadMgr& Instance();

    int Start(SNET_HWND window);
    int Stop();
    bool Started() const { return m_started.load(); }
    // Adds or reuses a client; 0 and the handle, or a result code.
    int AddClient(const BroadcastAddArguments& args, SNET_HANDLE* handle);
    // Stops the client and takes it off the list.
    int DelClient(CTalkBroadcastObj& client);
    // 0 and the record, or 1 when the client is not in the list.
    int ClientInfo(const CTalkBroadcastObj& client, SNET_BROADCAST_CLIENT_INFO* info);
    int AllClientInfo(SNET_BROADCAST_CLIENT_INFO* buffer, int32_t* size);
    int Send(const void* data, int32_t length, int32_t audioFormat);
    // A client the centre server made on a device's back-connection joins
    // the list with the list's own reference on that connection.
    void AddCentreClient(const std::shared_ptr<CTalkBroadcastObj>& client, CAbstractChannel* connection);
    // Takes the client off the list; the list's reference, for the caller to
    // release, or null when it was not listed.
    CAbstractChannel* TakeOut(const CAbstractObj* client);

private:
    struct Entry {
        std::shared_ptr<CTalkBroadcastObj> client;
        CAbstractChannel* connection;  // the list's reference
    };

    CTalkBroadMgr() = default;
    SNET_HWND WindowForClients() const;

    std::atomic<SNET_HWND> m_window{nullptr};
    std::mutex m_lock;  // the list
    std::vector<Entry> m_clients;
    std::atomic<bool> m_started{false};
};

}  // namespace tarvik
