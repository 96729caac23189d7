#pragma once
// "Record Export" and "Snap Export": save the pictures of the checked gate's
// comparison or capture records of the span as JPEG files in a folder the
// operator picks, fetched in pages of 10 on a worker thread, with the
// progress "exported/total" in the device's "Result" cell.

#include <memory>
#include <string>

#include "ombrixtool/core/gate_job.h"
#include "ombrixtool/core/gate_records.h"

class CGateWorkHost;
class CBusyHolds;
class CSearchState;
class CWorkerThreads;
struct SearchRun;

class CPictureExport {
public:
    static constexpr int kPageSize = 10;

    CPictureExport(CGateWorkHost& host, CSearchState& state, CBusyHolds& holds, CWorkerThreads& threads)
        : m_host(host), m_state(state), m_holds(holds), m_threads(threads) {}

    void OnExport(RecordKind kind);  // window thread

private:
    void Run(const std::shared_ptr<SearchRun>& run);
    // One page, its pictures written.
    GateJobPage FetchPage(SearchRun& run, int beginNo, int requestCount);

    CGateWorkHost& m_host;
    CSearchState& m_state;
    CBusyHolds& m_holds;
    CWorkerThreads& m_threads;
    std::string m_lastFolder;  // window thread
};
