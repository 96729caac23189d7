// CPictureObj: a connection on which a server sends still pictures of one
// video input, each cut into media pieces; a picture reaches the
// application's callback when its last piece arrives.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Tarvik.h"
#include "Tarvik/AbstractObj.h"
#include "Tarvik/LogonObj.h"
#include "Tarvik/NotifySwitch.h"

namespace tarvik {

inline constexpr int kPictureBufferSize = 4 * 1024 * 1024;
inline constexpr int kPicturePiece = 1024;

struct PictureArguments {
    const char* address = nullptr;
    int32_t port = 0;
    const char* logonText = nullptr;
    const char* user = nullptr;
    const char* password = nullptr;
    SNET_PICTURE_REQUEST request{};
    SNET_HWND window = nullptr;
};

class CPictureObj : public CAbstractObj {
public:
    CPictureObj();
    ~CPictureObj() override;

    bool IsKindOf(ObjClass cls) const override { return cls == ObjClass::Picture; }
    void GetCloseMsg() override;
    void SetNotify(int on) override { m_notify.Set(on); }
    int GetNotify() override { return m_notify.Get(); }
    int OnPictureData(const uint8_t* message, int total) override;

    // False when the picture buffer could not be had.
    bool HasBuffer() const { return m_picture != nullptr; }
    int Open(const std::shared_ptr<CPictureObj>& self, const PictureArguments& args);
    void Close();
    // Asks for one picture; 0, or 1 when the request could not be sent.
    int Capture(int32_t kind);
    SNET_PICTURE_INFO Info();

    // The callback and its values as the request record gave them; for
    // tests that drive the piece handler directly.
    void SetRequest(const SNET_PICTURE_REQUEST& request) { m_request = request; }

private:
    void FillInfo(const PictureArguments& args, const protocol::COMM_HEAD& reply, const uint8_t* block);
    void TakePiece(const SNET_MEDIA_HEADER& head, const uint8_t* payload);

    SNET_HWND m_window = nullptr;
    SNET_PICTURE_REQUEST m_request{};
    std::mutex m_infoLock;  // the record and the blocks
    SNET_PICTURE_INFO m_info{};
    uint8_t m_block4[kDeviceBlockSize] = {};
    uint8_t m_block6[kDeviceBlockSize] = {};
    // The receive thread's own: the picture being put together.
    bool m_expecting = false;
    int32_t m_expected = 0;
    std::unique_ptr<uint8_t[]> m_picture;
    int m_ipVersion = 4;
    NotifySwitch m_notify;
};

}  // namespace tarvik
