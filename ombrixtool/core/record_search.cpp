#include "ombrixtool/core/record_search.h"

#include <mutex>

#include "ombrixtool/core/busy_holds.h"
#include "ombrixtool/core/gate_operations.h"
#include "ombrixtool/core/language.h"
#include "ombrixtool/core/ombrixtooldlg.h"
#include "ombrixtool/core/page_plan.h"
#include "ombrixtool/core/search_state.h"
#include "ombrixtool/core/worker_threads.h"
#include "platform/codepage.h"

void CRecordSearch::OnRecordSearch() {
    const auto address = m_state.CheckedLoggedInAddress();
    if (!address)
        return;
    CWndView& view = *m_dlg.View();
    m_dlg.ResetRecordSelectAll();
    view.SetItemText(IDC_STATIC_TOTAL, COmbrixToolDlg::Text("Tips", "Total") + ":0");
    {
        std::lock_guard<CWindowLock> hold(m_dlg.WindowLock());
        view.ListDeleteAllItems(IDC_LIST_RECORD);
    }
    std::shared_ptr<SearchRun> run = m_state.Begin(RECORD_KIND_COMPARE, *address);
    // Taken before the thread starts, so a second click cannot slip in.
    m_holds.Acquire(run->busyHeld, {IDC_BTN_STOP});
    if (!m_threads.Start([this, run] { Run(run); }))
        m_holds.Release(run->busyHeld);
}

void CRecordSearch::OnStop() {
    if (std::shared_ptr<SearchRun> run = m_state.Current(); run && !run->exporting) {
        run->stop = 1;
        m_holds.Release(run->busyHeld);
        return;
    }
    std::atomic<bool> none{false};
    m_holds.Release(none);
}

void CRecordSearch::Run(const std::shared_ptr<SearchRun>& run) {
    m_state.FetchDeviceId(*run);
    if (run->error == 0) {
        m_state.CountRecords(*run);
        if (run->error == 0) {
            if (run->total > 0) {
                m_state.SetSearched();
                WalkPages(run->total, kPageSize, [&](int beginNo, int requestCount) {
                    return FetchPage(*run, beginNo, requestCount);
                });
                m_state.ShowRunTip(*run, "Search finish");
            } else {
                m_state.ShowRunTip(*run, "No data");
            }
        }
    }
    m_holds.Release(run->busyHeld);
}

bool CRecordSearch::FetchPage(SearchRun& run, int beginNo, int requestCount) {
    GateTarget target;
    std::int32_t deviceId = 0;
    if (!m_state.LoggedInTarget(run, target, deviceId)) {
        run.stop = 1;
        return false;
    }
    const SearchPageOutcome outcome = FetchSearchPage(target, deviceId, run.span, beginNo, requestCount);
    if (outcome.exchange == GateReply::failed)
        run.stop = 1;

    std::lock_guard<CWindowLock> hold(m_dlg.WindowLock());
    CWndView* view = m_dlg.View();
    if (!m_state.IsCurrent(run) || view == nullptr)
        return false;
    CLanguage& language = CLanguage::Instance();
    const RecordTextLookup text = [&](const char* key) { return language.TextUtf8("Compare Record List", key); };
    for (const CompareRecord& record : outcome.page.records) {
        const int row = view->ListGetItemCount(IDC_LIST_RECORD);
        view->ListInsertItem(IDC_LIST_RECORD, row, std::to_string(row + 1));
        int column = 1;
        for (const std::string& cell : CompareRecordCells(record, text))
            view->ListSetItemText(IDC_LIST_RECORD, row, column++, platform::utf8_to_system(cell));
        view->ListEnsureVisible(IDC_LIST_RECORD, row);
    }
    return run.stop == 0;
}
