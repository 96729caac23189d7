/*
 * Turns a GateWorkOutcome into the texts shown for a run: the reason of a failure, the
 * loaded-of-total counts and the whole end message, each built from catalogue keys through the
 * caller's lookup.
 */
#include "ombrixtool/core/gate_work_outcome.h"

#include "ombrixtool/core/catalogue_numbers.h"

namespace {

const char* ExchangeKey(GateReply::Failure failure) {
    switch (failure) {
    case GateReply::badAddress: return "The device address cannot be used";
    case GateReply::timedOut: return "No answer from the gate in time";
    case GateReply::closed: return "The gate closed the connection without an answer";
    case GateReply::tooLarge: return "The answer of the gate was too large";
    case GateReply::emptyAnswer: return "The gate sent an empty answer";
    // noConnection and none share the fallback text with any value not listed.
    case GateReply::noConnection:
    case GateReply::none: break;
    }
    return "No connection to the gate";
}

}  // namespace

std::string GateWorkReason(const GateWorkOutcome& outcome, const TipLookup& tip) {
    switch (outcome.failure) {
    case GateWorkFailure::none: return {};
    case GateWorkFailure::exchange: return tip(ExchangeKey(outcome.exchange));
    case GateWorkFailure::refused:
        // The gate's own Detail wins; without it, an HTTP 401 is told as refused credentials.
        if (!outcome.detail.empty())
            return outcome.detail;
        return tip(outcome.httpStatus == 401 ? "The gate refused the user name or password"
                                             : "The gate refused the request");
    case GateWorkFailure::unreadable: return tip("The answer of the gate could not be read");
    case GateWorkFailure::shortPage: return tip("The gate sent fewer records than asked");
    case GateWorkFailure::stoppedByUser: return tip("Stopped by the operator");
    case GateWorkFailure::writeFailed:
        return tip("A picture file could not be written") + (outcome.detail.empty() ? "" : ": " + outcome.detail);
    case GateWorkFailure::badPicture: return tip("A record has no valid picture");
    }
    return {};
}

std::string GateWorkCounts(const GateWorkOutcome& outcome, bool exporting, const TipLookup& tip) {
    // The catalogue text is filled with loaded, then total.
    return FillNumbers(tip(exporting ? "%d of %d written" : "%d of %d records"), {outcome.loaded, outcome.total});
}

std::string GateWorkMessage(const GateWorkOutcome& outcome, bool exporting, const TipLookup& tip) {
    if (outcome.end == GateWorkOutcome::finished)
        return tip(exporting ? "Export finish" : "Search finish");
    if (outcome.end == GateWorkOutcome::noData)
        return tip("No data");
    // A stop is headed "Search stopped" even for an export, and it takes precedence over the
    // failure headings.
    const char* heading = outcome.end == GateWorkOutcome::stopped ? "Search stopped"
                          : exporting                             ? "Export failed"
                                                                  : "Search failed";
    std::string text = tip(heading) + ": " + GateWorkReason(outcome, tip);
    // A run that ended before the count has no counts to tell.
    if (outcome.total > 0)
        text += " (" + GateWorkCounts(outcome, exporting, tip) + ")";
    return text;
}
