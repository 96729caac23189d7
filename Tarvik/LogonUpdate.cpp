// Firmware update of a logged-on server: the file is checked here against
// the server's device type, then uploaded by the logon's update thread.
#include <cstring>
#include <new>
#include <string>

#include "Tarvik/LogonObj.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/RecordFields.h"
#include "Tarvik/UpdateFileCheck.h"
#include "Tarvik/UpdateThread.h"

namespace tarvik {

namespace {
constexpr int32_t kLowestUpdateSession = 3;
}  // namespace

int CLogonObj::Update(int32_t type, const char* path)
{
    std::lock_guard<std::mutex> guard(m_updateLock);
    if (!m_updateThread) {
        m_updateThread.reset(new (std::nothrow) CUpdateThread(*this));
        if (!m_updateThread)
            return SNET_RET_CREATE_FAILED;
    }
    if (SessionValue() < kLowestUpdateSession)
        return SNET_RET_UPDATE_SESSION;
    // A path the logon cannot hold whole would upload another file.
    if (!path || std::strlen(path) >= sizeof m_updatePath)
        return SNET_RET_UPDATE_FILE;
    const SNET_SERVER_INFO info = ServerInfo();
    if (!UpdateFileSuits(type, path, info.deviceType, info.param3))
        return SNET_RET_UPDATE_FILE;
    if (m_updateThread->IsRunning())
        return SNET_RET_FAILED;
    m_updateType = type;
    PutText(m_updatePath, path);
    return m_updateThread->Start(false) == 0 ? SNET_RET_OK : SNET_RET_FAILED;
}

void CLogonObj::UpdateJob(int32_t* type, std::string* path)
{
    std::lock_guard<std::mutex> guard(m_updateLock);
    *type = m_updateType;
    *path = m_updatePath;
}

// The record is shared with the server's state reports, so it is written
// under the lock their handling takes.
void CLogonObj::PostUpdateProgress(int32_t value)
{
    m_notify.Locked([&] {
        m_progress.logonHandle = Handle();
        m_progress.userValue = m_userValue;
        m_progress.value = value;
        Post(QZMSG_UPDATE_PROGRESS, &m_progress);
    });
}

}  // namespace tarvik
