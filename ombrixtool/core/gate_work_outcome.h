#pragma once
// How a record search or a picture export ended, told the same way by the
// main window, the Qt front end and ombrix-cli. A run that did not bring
// every record says so, with the reason and how far it got: an installer
// must never read a cut-short run as a finished one.

#include <functional>
#include <string>

#include "ombrixtool/core/gate_http_client.h"

// Why a run did not bring every record.
enum class GateWorkFailure {
    none,
    exchange,      // an exchange gave no answer; see GateWorkOutcome::exchange
    refused,       // the gate answered "Result" = "Fail" (its "Detail" in detail)
    unreadable,    // not JSON, another operator, no "info", no count, another "Result"
    shortPage,     // a page held fewer records than asked
    stoppedByUser,
    writeFailed,   // a picture file could not be written whole (detail: file and cause)
    badPicture,    // a record's picture is missing or not valid Base64
};

struct GateWorkOutcome {
    enum End {
        finished,  // every record arrived (and every picture was written)
        noData,    // the gate counted 0 records
        stopped,   // the operator stopped it
        failed,
    };
    End end = finished;
    GateWorkFailure failure = GateWorkFailure::none;
    GateReply::Failure exchange = GateReply::none;
    int httpStatus = 0;
    std::string detail;  // UTF-8
    int loaded = 0;      // rows listed, or pictures written
    int total = 0;       // the gate's count

    bool Complete() const { return end == finished || end == noData; }
};

// A catalogue text of section "Tips" in UTF-8, by key.
using TipLookup = std::function<std::string(const char* key)>;

// The reason alone, e.g. "No answer from the gate in time" or the gate's
// own "Detail".
std::string GateWorkReason(const GateWorkOutcome& outcome, const TipLookup& tip);
// "<loaded> of <total> records" (or "... written" for an export).
std::string GateWorkCounts(const GateWorkOutcome& outcome, bool exporting, const TipLookup& tip);
// The whole message: "Search finish", "No data", or for a run cut short
// "<Search stopped|Search failed|Export failed>: <reason> (<counts>)".
std::string GateWorkMessage(const GateWorkOutcome& outcome, bool exporting, const TipLookup& tip);
