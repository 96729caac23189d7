#include "ombrixtool/core/picture_export.h"

#include <mutex>

#include "ombrixtool/core/busy_holds.h"
#include "ombrixtool/core/gate_operations.h"
#include "ombrixtool/core/ombrixtooldlg.h"
#include "ombrixtool/core/page_plan.h"
#include "ombrixtool/core/picture_file.h"
#include "ombrixtool/core/search_state.h"
#include "ombrixtool/core/worker_threads.h"

void CPictureExport::OnExport(RecordKind kind) {
    const auto address = m_state.CheckedLoggedInAddress();
    if (!address)
        return;
    // Comparison pictures are fetched by the search's pages, so a search
    // must have shown that there are some.
    if (kind == RECORD_KIND_COMPARE && !m_state.Searched()) {
        m_dlg.ShowTip("Please searching before export list");
        return;
    }
    std::string folder;
    if (!m_dlg.View()->BrowseForFolder(COmbrixToolDlg::Text("Data List Export", "Please select the directory"), folder) ||
        folder.empty())
        return;

    std::shared_ptr<SearchRun> run = m_state.Begin(kind, *address);
    run->exporting = true;
    run->folder = folder;
    m_holds.Acquire(run->busyHeld);
    if (!m_threads.Start([this, run] { Run(run); }))
        m_holds.Release(run->busyHeld);
}

void CPictureExport::Run(const std::shared_ptr<SearchRun>& run) {
    m_state.FetchDeviceId(*run);
    if (run->error == 0) {
        m_state.CountRecords(*run);
        if (run->error == 0) {
            if (run->total > 0) {
                WalkPages(run->total, kPageSize, [&](int beginNo, int requestCount) {
                    return FetchPage(*run, beginNo, requestCount);
                });
                m_state.ShowRunTip(*run, "Export finish");
            } else {
                m_state.ShowRunTip(*run, "No data");
            }
        }
    }
    m_holds.Release(run->busyHeld);
}

bool CPictureExport::FetchPage(SearchRun& run, int beginNo, int requestCount) {
    GateTarget target;
    std::int32_t deviceId = 0;
    if (!m_state.LoggedInTarget(run, target, deviceId)) {
        run.stop = 1;
        return false;
    }
    const ExportPageOutcome outcome = FetchExportPage(target, deviceId, run.kind, run.span, beginNo, requestCount);
    if (outcome.exchange == GateReply::failed)
        run.stop = 1;
    {
        std::lock_guard<CWindowLock> hold(m_dlg.WindowLock());
        if (!m_state.IsCurrent(run))
            return false;
        if (!outcome.page.accepted)
            return run.stop == 0;
        run.exported += outcome.page.pageSize;
        ShowProgress(run);
    }
    // The files are written outside the lock: each picture has its own
    // buffer, and the window thread should not wait for the disk.
    const std::string symbol = COmbrixToolDlg::Text("COMMON", "Temperature symbol");
    for (const PictureRecord& record : outcome.page.records)
        WritePictureFile(run.folder, record, run.kind, symbol);
    return run.stop == 0;
}

void CPictureExport::ShowProgress(const SearchRun& run) {
    CWndView* view = m_dlg.View();
    if (view == nullptr)
        return;
    // The row of the device being exported, wherever the check marks are now.
    const int rows = view->ListGetItemCount(IDC_LIST_DEVICE);
    for (int row = 0; row < rows; ++row) {
        if (view->ListGetItemText(IDC_LIST_DEVICE, row, 1) == run.address) {
            view->ListSetItemText(IDC_LIST_DEVICE, row, 3,
                                  std::to_string(run.exported) + "/" + std::to_string(run.total.load()));
            return;
        }
    }
}
