// CAppTcpServer: the centre server. Devices connect in and register on a
// main connection; when the application asks for a service, the device
// opens a connection back, on which the server builds the SDK object and
// attaches it to the device's record.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Tarvik.h"
#include "Tarvik/DeviceObj.h"
#include "Tarvik/zelmar/CHTcpServerSession.h"
#include "protocol/comm_head.h"

namespace tarvik {

class CAppTcpChannel;

// A registered device with a reference held on its main connection, given
// back when this goes.
class DeviceRef {
public:
    DeviceRef() = default;
    DeviceRef(std::shared_ptr<CDeviceObj> device, CAppTcpChannel* main);
    DeviceRef(DeviceRef&& other) noexcept;
    DeviceRef& operator=(DeviceRef&& other) noexcept;
    DeviceRef(const DeviceRef&) = delete;
    DeviceRef& operator=(const DeviceRef&) = delete;
    ~DeviceRef();

    explicit operator bool() const { return m_device != nullptr; }
    CDeviceObj* operator->() const { return m_device.get(); }
    CDeviceObj& operator*() const { return *m_device; }
    const std::shared_ptr<CDeviceObj>& device() const { return m_device; }
    CAppTcpChannel* main() const { return m_main; }
    void reset();

private:
    std::shared_ptr<CDeviceObj> m_device;
    CAppTcpChannel* m_main = nullptr;
};

class CAppTcpServer : public ZELMAR::CHTcpServerSession {
public:
    CAppTcpServer();
    ~CAppTcpServer() override;

    ZELMAR::CHTcpSource* CreateTcpSource() override;
    void OnSourceDisConnected(ZELMAR::CHTcpSource* source, int code) override;

    // Listens on port with the module's family and time-outs; 0 or the
    // framework's code.
    int Start(SNET_CHECKUSER_CALLBACK callback, int32_t port, void* userValue);

    // The user check and its value; Start sets them too.
    void SetCheckUser(SNET_CHECKUSER_CALLBACK callback, void* userValue);

    DeviceRef QueryDeviceObj(int32_t deviceId);
    std::recursive_mutex& FileLock() { return m_fileLock; }
    // The family the server runs with (4 or 6).
    int Family() const { return m_family.load(); }

    // The centre commands, on the receive thread of the connection they came
    // on; 1 keeps it, 0 drops it.
    int OnConnectCenter(CAppTcpChannel& channel, const protocol::COMM_HEAD& header, const uint8_t* body,
                        int length);
    int OnLogonCenter(CAppTcpChannel& channel, const protocol::COMM_HEAD& header);
    int OnPreviewCenter(CAppTcpChannel& channel, const protocol::COMM_HEAD& header);
    int OnTalkCenter(CAppTcpChannel& channel, const protocol::COMM_HEAD& header);
    int OnBroadcastCenter(CAppTcpChannel& channel, const protocol::COMM_HEAD& header);
    int OnRecSearchCenter(CAppTcpChannel& channel, const protocol::COMM_HEAD& header);
    int OnRecFileCenter(CAppTcpChannel& channel, const protocol::COMM_HEAD& header);

private:
    void OnMainDisconnected(CAppTcpChannel& channel, CDeviceObj& device);
    void OnServiceDisconnected(CAppTcpChannel& channel, CAbstractObj& owner, int32_t kind);
    // Disconnects the service object's connection without a close message.
    void DetachService(const std::shared_ptr<CAbstractObj>& obj);
    int CallCheckUser(int32_t event, const CDeviceObj& device, const char* logonText, const char* user,
                      const char* password, const void* extra);

    // Identifier -> main connection, under the table lock.
    std::recursive_mutex m_tableLock;
    std::unordered_map<int32_t, CAppTcpChannel*> m_devices;
    std::recursive_mutex m_fileLock;
    std::atomic<SNET_CHECKUSER_CALLBACK> m_callback{nullptr};
    std::atomic<void*> m_userValue{nullptr};
    std::atomic<int> m_family{4};
};

}  // namespace tarvik
