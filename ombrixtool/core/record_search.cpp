/*
 * Runs "Record Search" from the window thread to a worker. OnRecordSearch checks the device and
 * span, clears the list, makes a new current run through CSearchState and starts Run on a worker
 * thread. Run drives RunGateJob with steps that fetch the device identifier, count the records and
 * fetch pages through FetchPage, which appends rows under the window lock. The busy hold taken at
 * the start is given back by Stop, by a thread that fails to start, or by Run when it ends.
 */
#include "ombrixtool/core/record_search.h"

#include <mutex>

#include "ombrixtool/core/busy_holds.h"
#include "ombrixtool/core/gate_job.h"
#include "ombrixtool/core/gate_work_host.h"
#include "ombrixtool/core/language.h"
#include "ombrixtool/core/resource.h"
#include "ombrixtool/core/search_state.h"
#include "ombrixtool/core/wnd_view.h"
#include "ombrixtool/core/worker_threads.h"
#include "platform/codepage.h"

void CRecordSearch::OnRecordSearch() {
    const auto address = m_state.CheckedLoggedInAddress();
    if (!address)
        return;
    const auto span = m_state.PickedSpan();
    if (!span)
        return;
    CWndView& view = *m_host.View();
    m_host.ResetRecordSelectAll();
    // The total and the list are cleared before the run begins. The list is cleared under the
    // window lock, which FetchPage also takes to append rows.
    view.SetItemText(IDC_STATIC_TOTAL, CLanguage::Instance().Text("Tips", "Total") + ":0");
    {
        std::lock_guard<CWindowLock> hold(m_host.WindowLock());
        view.ListDeleteAllItems(IDC_LIST_RECORD);
    }
    std::shared_ptr<SearchRun> run = m_state.Begin(RECORD_KIND_COMPARE, *address);
    run->span = *span;
    // Taken before the thread starts, so a second click cannot slip in.
    m_holds.Acquire(run->busyHeld, {IDC_BTN_STOP});
    m_state.ShowProgress(*run, CLanguage::Instance().Text("Tips", "Searching"));
    // If no worker thread starts, nothing else would release the hold, so the buttons are given
    // back here.
    if (!m_threads.Start([this, run] { Run(run); }))
        m_holds.Release(run->busyHeld);
}

void CRecordSearch::OnStop() {
    if (std::shared_ptr<SearchRun> run = m_state.Current(); run && !run->exporting) {
        // Continues reads this flag only between pages, so the page in flight still finishes. The
        // hold is released now rather than when Run ends.
        run->stop = 1;
        m_holds.Release(run->busyHeld);
        return;
    }
    std::atomic<bool> none{false};
    m_holds.Release(none);
}

void CRecordSearch::Run(const std::shared_ptr<SearchRun>& run) {
    GateJobSteps steps;
    steps.fetchDeviceId = [&] { return m_state.FetchDeviceId(*run); };
    steps.count = [&] { return m_state.CountRecords(*run); };
    steps.page = [&](int beginNo, int requestCount) { return FetchPage(*run, beginNo, requestCount); };
    steps.stopRequested = [&] { return !m_state.Continues(*run); };
    const GateWorkOutcome outcome = RunGateJob(steps, kPageSize);
    // With a total, the cell shows loaded over total, e.g. 200 loaded of 250 shows "200/250";
    // without one the cell is emptied.
    if (outcome.total > 0) {
        m_state.SetSearched();
        m_state.ShowProgress(*run, std::to_string(outcome.loaded) + "/" + std::to_string(outcome.total));
    } else {
        m_state.ShowProgress(*run, "");
    }
    m_state.ShowOutcome(*run, outcome);
    m_holds.Release(run->busyHeld);
}

GateJobPage CRecordSearch::FetchPage(SearchRun& run, int beginNo, int requestCount) {
    GateTarget target;
    std::int32_t deviceId = 0;
    m_state.LoggedInTarget(run, target, deviceId);
    const SearchPageOutcome outcome = FetchSearchPage(target, deviceId, run.span, beginNo, requestCount);
    // A page longer than asked is cut to requestCount, e.g. 120 records for a request of 100
    // append only 100 rows.
    const int held = std::min(static_cast<int>(outcome.page.records.size()), requestCount);
    GateJobPage page = JudgePage(outcome, held, requestCount);

    std::lock_guard<CWindowLock> hold(m_host.WindowLock());
    CWndView* view = m_host.View();
    // A stale run or a closed window adds no rows and ends the job at this page.
    if (!m_state.IsCurrent(run) || view == nullptr) {
        page.ends = true;
        return page;
    }
    CLanguage& language = CLanguage::Instance();
    const RecordTextLookup text = [&](const char* key) { return language.TextUtf8("Compare Record List", key); };
    for (int i = 0; i < held; ++i) {
        // Rows are numbered from the list's current count, so numbering runs on across pages:
        // after 100 rows the next one is "101". Column 0 holds that number, and the record's cells
        // start at column 1.
        const int row = view->ListGetItemCount(IDC_LIST_RECORD);
        view->ListInsertItem(IDC_LIST_RECORD, row, std::to_string(row + 1));
        int column = 1;
        for (const std::string& cell : CompareRecordCells(outcome.page.records[static_cast<std::size_t>(i)], text))
            view->ListSetItemText(IDC_LIST_RECORD, row, column++, platform::utf8_to_system(cell));
        view->ListEnsureVisible(IDC_LIST_RECORD, row);
    }
    page.loaded = held;
    return page;
}
