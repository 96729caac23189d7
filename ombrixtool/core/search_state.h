#pragma once
// The state of the record search and the picture export, and the steps both
// run on their worker thread: fetching the device identifier and counting
// the records of the span.
//
// Each search or export is one run with its own counters and flags. A run
// started while an older one is still finishing (Stop gives the buttons back
// before the old thread's page is in) makes the older one stale: its
// answers are dropped and it ends without a word, so two threads never mix
// their counts or rows.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ombrixtool/core/gate_http_client.h"
#include "ombrixtool/core/gate_operations.h"
#include "ombrixtool/core/gate_records.h"
#include "ombrixtool/core/gate_work_outcome.h"
#include "ombrixtool/core/search_span.h"

class CGateWorkHost;

struct SearchRun {
    SearchRun(RecordKind k, std::string a) : kind(k), address(std::move(a)) {}

    const RecordKind kind;
    const std::string address;  // the checked device when the run started
    bool exporting = false;
    std::string folder;         // export folder

    // Set by a search's Stop and when the window goes away; polled between pages.
    std::atomic<int> stop{0};
    std::atomic<bool> busyHeld{false};

    // Written by answer handling under the window lock, read by the run's
    // own thread afterwards.
    std::atomic<int> total{0};
    int exported = 0;           // pictures written
    SearchSpan span;            // read from the pickers when the button was pressed
};

class CSearchState {
public:
    explicit CSearchState(CGateWorkHost& host) : m_host(host) {}

    // Window thread: exactly one checked device, and logged in. Shows the
    // reason and gives nullopt otherwise.
    std::optional<std::string> CheckedLoggedInAddress();
    // Window thread: the span of the pickers, or nullopt after telling the
    // operator that it does not run forward (nothing is then asked of the gate).
    std::optional<SearchSpan> PickedSpan();

    // Makes a new run the current one; an older run becomes stale.
    std::shared_ptr<SearchRun> Begin(RecordKind kind, const std::string& address);
    std::shared_ptr<SearchRun> Current();
    // Every run becomes stale (the window is going away).
    void Abandon();
    // Call with the window lock held.
    bool IsCurrent(const SearchRun& run) const { return m_current.get() == &run; }
    // Neither stopped nor stale.
    bool Continues(const SearchRun& run);

    bool Searched() const { return m_searched.load(); }
    void SetSearched() { m_searched = true; }

    // GetSysParam for the run's device, storing the identifier in its
    // logged-in record.
    DeviceIdOutcome FetchDeviceId(SearchRun& run);
    // Counts the run's kind of records of its span into run.total; a
    // comparison count also shows the total below the record list.
    CountOutcome CountRecords(SearchRun& run);

    // The logged-in record of the run's device, as a request target.
    bool LoggedInTarget(const SearchRun& run, GateTarget& target, std::int32_t& deviceId);

    // "Searching", then the progress "done/total", in the device's "Result" cell.
    void ShowProgress(const SearchRun& run, const std::string& text);
    // Tells how the run ended, unless it is stale.
    void ShowOutcome(const SearchRun& run, const GateWorkOutcome& outcome);

    CGateWorkHost& m_host;
    std::shared_ptr<SearchRun> m_current;  // guarded by the window lock
    std::atomic<bool> m_searched{false};   // a search found records; never cleared
};
