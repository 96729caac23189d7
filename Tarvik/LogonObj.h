// CLogonObj: a logged-on video server. Its connection proves the
// credentials, brings back the device information block, carries parameter
// reads and writes, and is where the server pushes its events, which become
// messages for the application.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Tarvik.h"
#include "Tarvik/AbstractObj.h"
#include "Tarvik/NotifySwitch.h"

namespace tarvik {

class CUpdateThread;

inline constexpr int kDeviceBlockSize = 284;
inline constexpr int kLogonReplyBuffer = 1024;
inline constexpr int kParamLengthLimit = 12270;
inline constexpr int kParamPiecesType = 42;
// Command 20 data is put back together in a buffer of this size per ring
// slot; a piece that would pass it is dropped with its transfer.
inline constexpr int kCmd20Capacity = 1024 * 1024;
inline constexpr int kEventRing = 4;

struct LogonArguments {
    const char* address = nullptr;
    int32_t port = 0;
    const char* logonText = nullptr;
    const char* user = nullptr;
    const char* password = nullptr;
    void* userValue = nullptr;
    SNET_HWND window = nullptr;
};

// What the centre server knows of a device whose logon connection came in.
struct CentreLogonData {
    const char* address = nullptr;  // the back-connection's peer
    int32_t port = 0;
    uint32_t serverIp = 0;          // network order; 0 for IPv6
    const uint8_t* block = nullptr; // the device information block
    bool ipv6 = false;
    const char* logonText = nullptr;
    const char* user = nullptr;
    const char* password = nullptr;
    void* userValue = nullptr;
};

class CLogonObj : public CAbstractObj {
public:
    CLogonObj();
    ~CLogonObj() override;

    bool IsKindOf(ObjClass cls) const override { return cls == ObjClass::Logon; }
    void GetCloseMsg() override;
    void SetNotify(int on) override;
    int GetNotify() override;
    int OnEvent(const protocol::COMM_HEAD& header, const uint8_t* body, int length) override;

    // The whole of SNET_LogonServer once the arguments were checked and the
    // object registered: connect, send the credentials scrambled and then
    // plain, fill the server information. 0 or a result code.
    int Logon(const std::shared_ptr<CLogonObj>& self, const LogonArguments& args);
    void Logoff();
    // A logon the centre server made on a device's back-connection: opened
    // with what the device registered, nothing exchanged.
    void OpenFromCentre(const CentreLogonData& data);

    int GetServerConfig(int32_t type, void* buffer, int32_t* length, int32_t* parameter);
    int SetServerConfig(int32_t type, const void* data, int32_t length, int32_t parameter);

    SNET_SERVER_INFO ServerInfo();
    int32_t SessionValue();

    // Firmware update (LogonUpdate.cpp): checks the file and starts the
    // upload on the logon's update thread.
    int Update(int32_t type, const char* path);
    void UpdateJob(int32_t* type, std::string* path);
    void PostUpdateProgress(int32_t value);

    std::atomic<int32_t> m_configBusy{0};
    std::atomic<int32_t> m_updateRunning{0};

private:
    int Exchange112(class CAbstractChannel& channel, const uint8_t* request, int* result,
                    protocol::COMM_HEAD* reply);
    void FillServerInfo(const LogonArguments& args, const protocol::COMM_HEAD& reply);
    SNET_EVENT_HEAD EventHead() const;
    template <class Record>
    void FillEvent(Record& record, const uint8_t* body, int length, size_t copyLimit);
    void Post(int32_t code, void* record);
    void HandleEvent(const protocol::COMM_HEAD& header, const uint8_t* body, int length);
    void OnCmd20(const protocol::COMM_HEAD& header, const uint8_t* body, int length);
    void OnPlate(const uint8_t* body, int length);
    void OnUpdateState(const protocol::COMM_HEAD& header);

    SNET_HWND m_window = nullptr;
    uint32_t m_serverIp = 0;  // network order; 0 for IPv6
    int32_t m_serverPort = 0;
    void* m_userValue = nullptr;

    std::mutex m_infoLock;  // the two blocks and the information record
    uint8_t m_centreBlock[kDeviceBlockSize] = {};
    uint8_t m_deviceBlock[kDeviceBlockSize] = {};
    SNET_SERVER_INFO m_info{};

    // Posted records stay valid until their slot is used again.
    NotifySwitch m_notify;
    SNET_UPDATE_PROGRESS m_progress{};
    std::array<SNET_CMD8_EVENT, kEventRing> m_ring8{};     // codes 3 and 10
    int m_ring8Index = 0;
    std::array<SNET_CMD101_EVENT, kEventRing> m_ring101{};  // codes 11 and 12
    int m_ring101Index = 0;
    std::array<SNET_CMD20_DATA, kEventRing> m_ring20{};    // code 8
    std::array<std::vector<uint8_t>, kEventRing> m_ring20Data;
    int m_ring20Index = 0;
    bool m_cmd20Broken = true;  // until a piece 0 starts a transfer
    std::array<SNET_CMD21_EVENT, kEventRing> m_ring21{};    // code 9
    int m_ring21Index = 0;
    SNET_CMD104_EVENT m_event104{};
    SNET_CMD105_EVENT m_event105{};
    SNET_CMD105_EVENT m_event106{};
    SNET_CMD107_EVENT m_event107{};
    SNET_CMD109_EVENT m_event109{};
    SNET_PLATE_EVENT m_plate{};
    SNET_CMD120_EVENT m_event120{};
    SNET_CMD115_EVENT m_event115{};

    std::mutex m_updateLock;  // the update job and thread
    int32_t m_updateType = 0;
    char m_updatePath[256] = {};
    std::unique_ptr<CUpdateThread> m_updateThread;
};

}  // namespace tarvik
