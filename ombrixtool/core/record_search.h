#pragma once
// "Record Search": lists the checked gate's comparison records of the span in
// the record list, fetched in pages of 100 on a worker thread. "Stop" ends
// the walk after the page in flight and gives the buttons back at once.

#include <memory>

#include "ombrixtool/core/gate_job.h"
#include "ombrixtool/core/gate_records.h"

class CGateWorkHost;
class CBusyHolds;
class CSearchState;
class CWorkerThreads;
struct SearchRun;

class CRecordSearch {
public:
    static constexpr int kPageSize = 100;

    CRecordSearch(CGateWorkHost& host, CSearchState& state, CBusyHolds& holds, CWorkerThreads& threads)
        : m_host(host), m_state(state), m_holds(holds), m_threads(threads) {}

    void OnRecordSearch();  // window thread
    void OnStop();          // window thread

private:
    void Run(const std::shared_ptr<SearchRun>& run);
    // One page, its rows appended to the record list.
    GateJobPage FetchPage(SearchRun& run, int beginNo, int requestCount);

    CGateWorkHost& m_host;
    CSearchState& m_state;
    CBusyHolds& m_holds;
    CWorkerThreads& m_threads;
};
