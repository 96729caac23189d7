/*
 * Runs the shared sequence of a search or export against one gate and turns each answer into a
 * GateWorkOutcome. RunGateJob calls the caller's steps in a fixed order: GetSysParam, then the
 * count, then one page step per WalkPages callback. JudgePage gives each page its verdict, and
 * JudgeLogin applies the GetSysParam check to Log In. Across the pages, loaded sums over every
 * page, but only the first failure any page reports is kept.
 */
#include "ombrixtool/core/gate_job.h"

#include "ombrixtool/core/page_plan.h"

namespace {

// A GetSysParam or count exchange that did not give what the run needs.
bool Failed(const GateOutcome& step, GateWorkOutcome& outcome) {
    // Copied even when the step passed, so a count that later proves unreadable still carries the
    // count exchange's status.
    outcome.httpStatus = step.httpStatus;
    if (step.exchange != GateReply::answered) {
        outcome.failure = GateWorkFailure::exchange;
        outcome.exchange = step.failure;
    } else if (step.Refused()) {
        outcome.failure = GateWorkFailure::refused;
        outcome.detail = step.detail.value_or("");
    } else {
        return false;
    }
    outcome.end = GateWorkOutcome::failed;
    return true;
}

}  // namespace

GateJobPage JudgePage(GateReply::Status status, GateReply::Failure failure, bool accepted, bool refused,
                      const std::string& detail, int held, int requestCount) {
    GateJobPage page;
    page.ends = true;
    // The checks run in this order, so no answer outranks an unreadable one, which outranks a
    // refusal, which outranks a short page; a refused page that also holds fewer records than
    // asked reports refused.
    if (status != GateReply::answered) {
        page.failure = GateWorkFailure::exchange;
        page.exchange = failure;
    } else if (!accepted) {
        page.failure = GateWorkFailure::unreadable;
    } else if (refused) {
        page.failure = GateWorkFailure::refused;
        page.detail = detail;
    } else if (held < requestCount) {
        // Also an empty page: without this a gate that counts more records
        // than it hands out would be asked for pages for ever.
        page.failure = GateWorkFailure::shortPage;
    } else {
        page.ends = false;
    }
    return page;
}

GateWorkOutcome RunGateJob(const GateJobSteps& steps, int pageSize) {
    GateWorkOutcome outcome;
    // A gate that does not answer GetSysParam will not answer the count
    // either; an answer without an identifier keeps the one stored before.
    if (Failed(steps.fetchDeviceId(), outcome))
        return outcome;
    const CountOutcome count = steps.count();
    if (Failed(count, outcome))
        return outcome;
    // A Result other than absent that Failed did not take as a refusal, a missing count or a
    // negative count all end the run as unreadable.
    if (!count.accepted || count.result != GateResult::absent || !count.count || *count.count < 0) {
        outcome.end = GateWorkOutcome::failed;
        outcome.failure = GateWorkFailure::unreadable;
        return outcome;
    }
    outcome.total = *count.count;
    if (outcome.total == 0) {
        outcome.end = GateWorkOutcome::noData;
        return outcome;
    }

    bool stopped = false;
    WalkPages(outcome.total, pageSize, [&](int beginNo, int requestCount) {
        GateJobPage page = steps.page(beginNo, requestCount);
        outcome.loaded += page.loaded;
        if (page.failure != GateWorkFailure::none && outcome.failure == GateWorkFailure::none) {
            outcome.failure = page.failure;
            outcome.exchange = page.exchange;
            outcome.detail = std::move(page.detail);
        }
        if (page.ends)
            return false;
        if (steps.stopRequested()) {
            // A stop asked for after the page whose beginNo plus requestCount reaches the total is
            // not reported, and the run keeps the end it would have had without it.
            stopped = beginNo + requestCount < outcome.total;
            return false;
        }
        return true;
    });
    if (outcome.failure != GateWorkFailure::none) {
        outcome.end = GateWorkOutcome::failed;
    } else if (stopped) {
        outcome.end = GateWorkOutcome::stopped;
        outcome.failure = GateWorkFailure::stoppedByUser;
    }
    return outcome;
}

bool JudgeLogin(const DeviceIdOutcome& answer, GateWorkOutcome& why) {
    if (Failed(answer, why))
        return false;
    if (answer.accepted && answer.result == GateResult::absent)
        return true;
    why.end = GateWorkOutcome::failed;
    why.failure = GateWorkFailure::unreadable;
    return false;
}
