#include "ombrixtool/core/search_state.h"

#include <mutex>
#include <vector>

#include "ombrixtool/core/gate_operations.h"
#include "ombrixtool/core/mymessagebox.h"
#include "ombrixtool/core/ombrixtooldlg.h"
#include "platform/codepage.h"

std::optional<std::string> CSearchState::CheckedLoggedInAddress() {
    std::vector<int> rows;
    if (!m_dlg.CollectCheckedRows(rows)) {
        m_dlg.ShowTip("Please check device");
        return std::nullopt;
    }
    if (rows.size() > 1) {
        m_dlg.ShowTip("Only one device can be edited");
        return std::nullopt;
    }
    std::string address = m_dlg.View()->ListGetItemText(IDC_LIST_DEVICE, rows.front(), 1);
    if (!m_dlg.IsLoggedIn(address)) {
        m_dlg.ShowTip("Please Logon device first");
        return std::nullopt;
    }
    return address;
}

std::shared_ptr<SearchRun> CSearchState::Begin(RecordKind kind, const std::string& address) {
    auto run = std::make_shared<SearchRun>(kind, address);
    std::lock_guard<CWindowLock> hold(m_dlg.WindowLock());
    m_current = run;
    return run;
}

std::shared_ptr<SearchRun> CSearchState::Current() {
    std::lock_guard<CWindowLock> hold(m_dlg.WindowLock());
    return m_current;
}

void CSearchState::Abandon() {
    std::lock_guard<CWindowLock> hold(m_dlg.WindowLock());
    if (m_current)
        m_current->stop = 1;
    m_current.reset();
}

bool CSearchState::Continues(const SearchRun& run) {
    std::lock_guard<CWindowLock> hold(m_dlg.WindowLock());
    return run.stop.load() == 0 && IsCurrent(run);
}

bool CSearchState::LoggedInTarget(const SearchRun& run, GateTarget& target, std::int32_t& deviceId) {
    for (const DeviceRecord& record : m_dlg.LoggedInList()) {
        if (record.address == run.address) {
            target = {record.address, record.userName, record.password};
            deviceId = record.deviceId;
            return true;
        }
    }
    return false;
}

void CSearchState::ShowDetail(const std::optional<std::string>& detail) {
    CWndView* view = m_dlg.View();
    if (detail && view != nullptr)
        CMyMessageBox::Instance().Show(*view, platform::utf8_to_system(*detail), "Tips", MB_OK);
}

void CSearchState::ShowRunTip(const SearchRun& run, const char* key) {
    {
        std::lock_guard<CWindowLock> hold(m_dlg.WindowLock());
        if (!IsCurrent(run))
            return;
    }
    if (m_dlg.View() != nullptr)
        m_dlg.ShowTip(key);
}

void CSearchState::FetchDeviceId(SearchRun& run) {
    // The credentials come from the device list; the identifier goes to the
    // logged-in copy, which the later exchanges send.
    GateTarget target;
    bool found = false;
    for (const DeviceRecord& record : m_dlg.DeviceList()) {
        if (record.address == run.address) {
            target = {record.address, record.userName, record.password};
            found = true;
            break;
        }
    }
    if (!found)
        return;
    const DeviceIdOutcome outcome = ::FetchDeviceId(target);
    std::lock_guard<CWindowLock> hold(m_dlg.WindowLock());
    if (!IsCurrent(run) || !outcome.accepted)
        return;
    if (outcome.Refused()) {
        ShowDetail(outcome.detail);
        run.error = 1;
    } else if (outcome.deviceId) {
        m_dlg.SetLoggedInDeviceId(run.address, *outcome.deviceId);
    }
}

void CSearchState::CountRecords(SearchRun& run) {
    CWndView* view = m_dlg.View();
    if (view == nullptr)
        return;
    run.span.begin = CombineDateAndTime(view->GetDateTime(IDC_DATE_START), view->GetDateTime(IDC_TIME_START));
    run.span.end = CombineDateAndTime(view->GetDateTime(IDC_DATE_END), view->GetDateTime(IDC_TIME_END));
    if (!run.span.IsValid()) {
        ShowRunTip(run, "Search start time should not be less than end time");
        return;
    }
    GateTarget target;
    std::int32_t deviceId = 0;
    if (!LoggedInTarget(run, target, deviceId)) {
        run.stop = 1;
        return;
    }
    const CountOutcome outcome = ::CountRecords(target, deviceId, run.kind, run.span);
    if (outcome.Failed())
        run.stop = 1;
    std::lock_guard<CWindowLock> hold(m_dlg.WindowLock());
    if (!IsCurrent(run) || !outcome.accepted)
        return;
    if (outcome.Refused()) {
        ShowDetail(outcome.detail);
        run.error = 1;
        return;
    }
    if (!outcome.count)
        return;
    run.total = *outcome.count;
    if (run.kind == RECORD_KIND_COMPARE && (view = m_dlg.View()) != nullptr)
        view->SetItemText(IDC_STATIC_TOTAL, COmbrixToolDlg::Text("Tips", "Total") + ":" + std::to_string(*outcome.count));
}
