/*
 * Runs a picture export from the window thread onto a worker. OnExport checks the checked
 * logged-in gate, a prior search for comparison pictures, the span and the folder, then begins a
 * SearchRun, takes the busy hold and starts Run. Run drives RunGateJob with steps that all go
 * through the shared search state, and FetchPage fetches, judges and writes each page of ten. The
 * busy hold is given back at the end of Run, or at once when no worker can be started.
 */
#include "ombrixtool/core/picture_export.h"

#include <mutex>

#include "ombrixtool/core/busy_holds.h"
#include "ombrixtool/core/export_folder.h"
#include "ombrixtool/core/gate_job.h"
#include "ombrixtool/core/gate_work_host.h"
#include "ombrixtool/core/language.h"
#include "ombrixtool/core/picture_file.h"
#include "ombrixtool/core/search_state.h"
#include "ombrixtool/core/wnd_view.h"
#include "ombrixtool/core/worker_threads.h"
#include "platform/codepage.h"

void CPictureExport::OnExport(RecordKind kind) {
    const auto address = m_state.CheckedLoggedInAddress();
    if (!address)
        return;
    // Comparison pictures are fetched by the search's pages, so a search
    // must have shown that there are some.
    if (kind == RECORD_KIND_COMPARE && !m_state.Searched()) {
        m_host.ShowTip("Please searching before export list");
        return;
    }
    const auto span = m_state.PickedSpan();
    if (!span)
        return;
    // The chooser opens where the last export went.
    std::string folder = m_lastFolder;
    const std::string prompt = CLanguage::Instance().Text("Data List Export", "Please select the directory");
    if (!m_host.View()->BrowseForFolder(prompt, folder) || folder.empty())
        return;
    if (FolderHoldsFiles(folder) && !m_host.ConfirmTip(FOLDER_HOLDS_FILES_TIP))
        return;

    m_lastFolder = folder;
    std::shared_ptr<SearchRun> run = m_state.Begin(kind, *address);
    run->exporting = true;
    run->folder = folder;
    run->span = *span;
    // Held from here until Run ends, so the busy controls stay off for the whole export.
    m_holds.Acquire(run->busyHeld);
    m_state.ShowProgress(*run, CLanguage::Instance().Text("Tips", "Searching"));
    // When the worker does not start, Run never runs to release the hold, so it is released here.
    if (!m_threads.Start([this, run] { Run(run); }))
        m_holds.Release(run->busyHeld);
}

void CPictureExport::Run(const std::shared_ptr<SearchRun>& run) {
    GateJobSteps steps;
    // The steps capture run and this by reference; both outlive RunGateJob, which returns before
    // Run does.
    steps.fetchDeviceId = [&] { return m_state.FetchDeviceId(*run); };
    steps.count = [&] { return m_state.CountRecords(*run); };
    steps.page = [&](int beginNo, int requestCount) { return FetchPage(*run, beginNo, requestCount); };
    steps.stopRequested = [&] { return !m_state.Continues(*run); };
    const GateWorkOutcome outcome = RunGateJob(steps, kPageSize);
    // With no records the "Searching" text is cleared before the outcome is shown.
    if (outcome.total <= 0)
        m_state.ShowProgress(*run, "");
    m_state.ShowOutcome(*run, outcome);
    m_holds.Release(run->busyHeld);
}

GateJobPage CPictureExport::FetchPage(SearchRun& run, int beginNo, int requestCount) {
    GateTarget target;
    std::int32_t deviceId = 0;
    m_state.LoggedInTarget(run, target, deviceId);
    const ExportPageOutcome outcome = FetchExportPage(target, deviceId, run.kind, run.span, beginNo, requestCount);
    GateJobPage page = JudgePage(outcome, outcome.page.pageSize, requestCount);
    {
        std::lock_guard<CWindowLock> hold(m_host.WindowLock());
        // A run that is no longer current gets none of its pictures written, and the walk ends
        // with this page.
        if (!m_state.IsCurrent(run)) {
            page.ends = true;
            return page;
        }
    }
    // The files are written outside the lock: each picture has its own
    // buffer, and the window thread should not wait for the disk.
    const std::string symbol = CLanguage::Instance().Text("COMMON", "Temperature symbol");
    WritePicturePage(run.folder, outcome.page, requestCount, run.kind, symbol, page);
    // Only written pictures count: with a total of 25 and every file written, the progress reads
    // 10/25, 20/25, then 25/25.
    run.exported += page.loaded;
    m_state.ShowProgress(run, std::to_string(run.exported) + "/" + std::to_string(run.total.load()));
    return page;
}
