#pragma once
// The steps every record search and picture export runs, and the one place
// that decides how the run ended: GetSysParam, the count, then the pages.
// The window and ombrix-cli each supply the steps (where the credentials
// come from, where the rows or pictures go); the walk and its verdict are
// shared, so both tell the same outcome for the same gate.

#include <functional>
#include <string>

#include "ombrixtool/core/gate_operations.h"
#include "ombrixtool/core/gate_work_outcome.h"

// What one page brought.
struct GateJobPage {
    GateWorkFailure failure = GateWorkFailure::none;
    GateReply::Failure exchange = GateReply::none;
    std::string detail;
    int loaded = 0;     // rows listed, pictures written
    bool ends = false;  // the failure ends the run here (others are noted and the walk goes on)
};

// The verdict on a page answer: no answer, an unreadable one, a refusal or
// fewer records than asked end the walk there.
GateJobPage JudgePage(GateReply::Status status, GateReply::Failure failure, bool accepted, bool refused,
                      const std::string& detail, int held, int requestCount);
// The same for a search or export page exchange.
template <class PageOutcome>
GateJobPage JudgePage(const PageOutcome& outcome, int held, int requestCount) {
    return JudgePage(outcome.exchange, outcome.failure, outcome.page.accepted, outcome.page.refused,
                     outcome.page.detail, held, requestCount);
}

struct GateJobSteps {
    std::function<DeviceIdOutcome()> fetchDeviceId;
    std::function<CountOutcome()> count;
    std::function<GateJobPage(int beginNo, int requestCount)> page;
    // Polled after every page; true ends the run as stopped.
    std::function<bool()> stopRequested = [] { return false; };
};

GateWorkOutcome RunGateJob(const GateJobSteps& steps, int pageSize);

// Log In: true when the gate answered GetSysParam and took the credentials;
// otherwise `why` says what went wrong.
bool JudgeLogin(const DeviceIdOutcome& answer, GateWorkOutcome& why);
