/*
 * Holds the current run of the record search and picture export, and the steps they share. The
 * window thread validates the checked device and the picked span, then Begin makes a run current.
 * Worker threads call FetchDeviceId, CountRecords and the Show methods, each checking under the
 * window lock that its run is still current before touching the window or the device records.
 * Begin and Abandon make older runs stale.
 */
#include "ombrixtool/core/search_state.h"

#include <mutex>
#include <vector>

#include "ombrixtool/core/gate_work_host.h"
#include "ombrixtool/core/language.h"
#include "ombrixtool/core/mymessagebox.h"
#include "ombrixtool/core/resource.h"
#include "ombrixtool/core/wnd_view.h"
#include "platform/codepage.h"

std::optional<std::string> CSearchState::CheckedLoggedInAddress() {
    std::vector<int> rows;
    if (!m_host.CollectCheckedRows(rows)) {
        m_host.ShowTip("Please check device");
        return std::nullopt;
    }
    if (rows.size() > 1) {
        m_host.ShowTip("Only one device can be edited");
        return std::nullopt;
    }
    std::string address = m_host.View()->ListGetItemText(IDC_LIST_DEVICE, rows.front(), 1);
    if (!m_host.IsLoggedIn(address)) {
        m_host.ShowTip("Please Logon device first");
        return std::nullopt;
    }
    return address;
}

std::shared_ptr<SearchRun> CSearchState::Begin(RecordKind kind, const std::string& address) {
    // The run is made outside the lock and only swapped in under it, so a worker's IsCurrent sees
    // either the old run or the new one.
    auto run = std::make_shared<SearchRun>(kind, address);
    std::lock_guard<CWindowLock> hold(m_host.WindowLock());
    m_current = run;
    return run;
}

std::shared_ptr<SearchRun> CSearchState::Current() {
    std::lock_guard<CWindowLock> hold(m_host.WindowLock());
    return m_current;
}

void CSearchState::Abandon() {
    std::lock_guard<CWindowLock> hold(m_host.WindowLock());
    // The stop flag reaches the thread that still holds this run by shared pointer. Resetting
    // m_current makes IsCurrent false for every run.
    if (m_current)
        m_current->stop = 1;
    m_current.reset();
}

bool CSearchState::Continues(const SearchRun& run) {
    std::lock_guard<CWindowLock> hold(m_host.WindowLock());
    return run.stop.load() == 0 && IsCurrent(run);
}

// The first logged-in record with the run's address wins. With no match, target and deviceId are
// left as passed in.
bool CSearchState::LoggedInTarget(const SearchRun& run, GateTarget& target, std::int32_t& deviceId) {
    for (const DeviceRecord& record : m_host.LoggedInList()) {
        if (record.address == run.address) {
            target = {record.address, record.userName, record.password};
            deviceId = record.deviceId;
            return true;
        }
    }
    return false;
}

std::optional<SearchSpan> CSearchState::PickedSpan() {
    CWndView& view = *m_host.View();
    SearchSpan span;
    // For each end of the span, the date comes from the date picker and the time of day from the
    // time picker.
    span.begin = CombineDateAndTime(view.GetDateTime(IDC_DATE_START), view.GetDateTime(IDC_TIME_START));
    span.end = CombineDateAndTime(view.GetDateTime(IDC_DATE_END), view.GetDateTime(IDC_TIME_END));
    if (!span.IsValid()) {
        m_host.ShowTip("Search start time should not be less than end time");
        return std::nullopt;
    }
    return span;
}

void CSearchState::ShowProgress(const SearchRun& run, const std::string& text) {
    std::lock_guard<CWindowLock> hold(m_host.WindowLock());
    CWndView* view = m_host.View();
    if (view == nullptr || !IsCurrent(run))
        return;
    // The row of the device being worked on, wherever the check marks are now.
    const std::vector<int> rows = ListRowsWithText(*view, IDC_LIST_DEVICE, 1, run.address);
    if (!rows.empty())
        view->ListSetItemText(IDC_LIST_DEVICE, rows.front(), 3, text);
}

void CSearchState::ShowOutcome(const SearchRun& run, const GateWorkOutcome& outcome) {
    {
        std::lock_guard<CWindowLock> hold(m_host.WindowLock());
        // Only the staleness check holds the lock. The modal message box below is shown after the
        // lock is released, so workers waiting on the window lock are not held while it is open.
        if (!IsCurrent(run))
            return;
    }
    CWndView* view = m_host.View();
    if (view == nullptr)
        return;
    CLanguage& language = CLanguage::Instance();
    const std::string text = GateWorkMessage(outcome, run.exporting, [&](const char* key) {
        return language.TextUtf8("Tips", key);
    });
    CMyMessageBox::Instance().Show(*view, platform::utf8_to_system(text), language.Text("Tips", "Tips"), MB_OK);
}

DeviceIdOutcome CSearchState::FetchDeviceId(SearchRun& run) {
    // The credentials come from the device list; the identifier goes to the
    // logged-in copy, which the later exchanges send.
    GateTarget target;
    bool found = false;
    // The device list is tried first, then the logged-in list. If neither has the address, the
    // reply is badAddress and the gate is not asked.
    for (const DeviceRecord& record : m_host.DeviceList()) {
        if (record.address == run.address) {
            target = {record.address, record.userName, record.password};
            found = true;
            break;
        }
    }
    std::int32_t ignored = 0;
    if (!found && !LoggedInTarget(run, target, ignored)) {
        DeviceIdOutcome gone;
        gone.failure = GateReply::badAddress;
        return gone;
    }
    const DeviceIdOutcome outcome = ::FetchDeviceId(target);
    std::lock_guard<CWindowLock> hold(m_host.WindowLock());
    // A run gone stale, or an answer with no identifier, leaves the logged-in record unchanged.
    if (IsCurrent(run) && outcome.deviceId)
        m_host.SetLoggedInDeviceId(run.address, *outcome.deviceId);
    return outcome;
}

CountOutcome CSearchState::CountRecords(SearchRun& run) {
    GateTarget target;
    std::int32_t deviceId = 0;
    LoggedInTarget(run, target, deviceId);
    const CountOutcome outcome = ::CountRecords(target, deviceId, run.kind, run.span);
    std::lock_guard<CWindowLock> hold(m_host.WindowLock());
    CWndView* view = m_host.View();
    // run.total and the total text change only for a current run whose outcome has a count and
    // whose result is GateResult::absent. Otherwise the outcome passes back as it came.
    if (!IsCurrent(run) || !outcome.count || outcome.result != GateResult::absent)
        return outcome;
    run.total = *outcome.count;
    if (run.kind == RECORD_KIND_COMPARE && view != nullptr)
        view->SetItemText(IDC_STATIC_TOTAL,
                          CLanguage::Instance().Text("Tips", "Total") + ":" + std::to_string(*outcome.count));
    return outcome;
}
