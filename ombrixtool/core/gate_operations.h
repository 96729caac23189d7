#pragma once
// The five exchanges the tool has with a gate, each built on one HTTP
// exchange and the reading of its answer. They touch no window: the main
// window's workers and ombrix-cli decide what a result means to them.

#include <cstdint>
#include <optional>
#include <string>

#include "ombrixtool/core/gate_answer.h"
#include "ombrixtool/core/gate_http_client.h"
#include "ombrixtool/core/gate_records.h"
#include "ombrixtool/core/search_span.h"

// How an exchange with the common answer handling ended.
struct GateOutcome {
    GateReply::Status exchange = GateReply::skipped;
    GateReply::Failure failure = GateReply::none;
    int httpStatus = 0;
    bool accepted = false;  // operator matched and "info" present
    GateResult result = GateResult::absent;
    std::optional<std::string> detail;  // the gate's "Detail" of a refusal

    // No answer, or an empty one: the caller's failure flag is to be set.
    bool Failed() const { return exchange == GateReply::failed; }
    // "Result" = "Fail": the caller's error flag is to be set.
    bool Refused() const { return accepted && result == GateResult::fail; }
};

struct DeviceIdOutcome : GateOutcome {
    std::optional<std::int32_t> deviceId;  // read only when "Result" is absent
};
DeviceIdOutcome FetchDeviceId(const GateTarget& target);
DeviceIdOutcome ReadDeviceIdAnswer(const GateReply& reply);

struct CountOutcome : GateOutcome {
    std::optional<int> count;  // read only when "Result" is absent
};
CountOutcome CountRecords(const GateTarget& target, std::int32_t deviceId, RecordKind kind, const SearchSpan& span);
CountOutcome ReadCountAnswer(const GateReply& reply, RecordKind kind);

struct SearchPageOutcome {
    GateReply::Status exchange = GateReply::skipped;
    GateReply::Failure failure = GateReply::none;
    SearchPage page;
};
// One page of the record search (no pictures).
SearchPageOutcome FetchSearchPage(const GateTarget& target, std::int32_t deviceId, const SearchSpan& span,
                                  int beginNo, int requestCount);

struct ExportPageOutcome {
    GateReply::Status exchange = GateReply::skipped;
    GateReply::Failure failure = GateReply::none;
    ExportPage page;
};
// One page of the picture export, pictures included.
ExportPageOutcome FetchExportPage(const GateTarget& target, std::int32_t deviceId, RecordKind kind,
                                  const SearchSpan& span, int beginNo, int requestCount);

// The request bodies, for the exchanges above and for anyone who must send
// exactly what the tool sends. The caller owns the result.
cJSON* MakeCountBody(std::int32_t deviceId, RecordKind kind, const SearchSpan& span);
cJSON* MakeSearchPageBody(std::int32_t deviceId, const SearchSpan& span, int beginNo, int requestCount);
cJSON* MakeExportPageBody(std::int32_t deviceId, RecordKind kind, const SearchSpan& span, int beginNo,
                          int requestCount);
