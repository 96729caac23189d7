// CViewPushObj: the application's own media frames sent to a server to be
// shown there, cut into the pieces and media headers servers use on live
// channels. A released view push does not wait in the closed-object list;
// it stays listed until its stop call.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Tarvik.h"
#include "Tarvik/AbstractObj.h"
#include "Tarvik/LogonObj.h"

namespace tarvik {

inline constexpr int kViewPushPiece = 1024;
inline constexpr int kViewPushSocketBuffers = 204800;
inline constexpr int kViewPushWrite = 65536;
inline constexpr int kViewPushMinFrame = 12;
inline constexpr int32_t kScreenModeStream = 0xFFFF;

struct ViewPushArguments {
    const char* address = nullptr;
    int32_t port = 0;
    const char* logonText = nullptr;
    const char* user = nullptr;
    const char* password = nullptr;
    SNET_VIEWPUSH_PARAM param{};
    SNET_HWND window = nullptr;
};

// The frame cut into pieces, each behind its media header, as one block.
// type and the counters follow the frame's kind; see the .cpp.
struct ViewPushCounters {
    int32_t video = 0;
    int32_t audio = 0;
};
std::vector<uint8_t> StageFrame(const uint8_t* frame, int32_t length, int32_t streamValue,
                                ViewPushCounters& counters);

class CViewPushObj : public CAbstractObj {
public:
    CViewPushObj();
    ~CViewPushObj() override;

    bool IsKindOf(ObjClass cls) const override { return cls == ObjClass::ViewPush; }
    void GetCloseMsg() override;
    int NeedRecycle() override { return 0; }

    int Open(const std::shared_ptr<CViewPushObj>& self, const ViewPushArguments& args);
    void Stop();
    // The frame length, or SNET_VIEWPUSH_SEND_FAILED.
    int SendFrame(const uint8_t* frame, int32_t length, int32_t streamValue);
    int ScreenMode(int32_t value1, int32_t value2);
    SNET_VIEWPUSH_INFO Info();

private:
    void FillInfo(const ViewPushArguments& args, const uint8_t* block);

    SNET_VIEWPUSH_PARAM m_param{};
    std::mutex m_infoLock;  // the blocks and the record
    uint8_t m_block4[kDeviceBlockSize] = {};
    uint8_t m_block6[kDeviceBlockSize] = {};
    SNET_VIEWPUSH_INFO m_info{};
    SNET_HWND m_window = nullptr;
    // One sender at a time per handle; the lock only keeps two from tearing
    // the counters.
    std::mutex m_sendLock;
    ViewPushCounters m_counters;
    int m_ipVersion = 4;
};

}  // namespace tarvik
