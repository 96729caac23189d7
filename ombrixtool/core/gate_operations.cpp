/*
 * Builds the JSON request bodies of the GetSysParam, count, search-page and export-page exchanges,
 * sends them and reads the answers into outcome structs. Every body holds operator plus an info
 * object with DeviceID and the span's begin and end texts; page bodies add BeginNO, RequestCount
 * and, where needed, Picture. GetSysParam and the count go through ReadCommon, which stops at the
 * first of no answer, an unaccepted answer or a Result. The page exchanges record only the
 * exchange status here and leave the page's Result to the page readers.
 */
#include "ombrixtool/core/gate_operations.h"

#include <cjson/cJSON.h>

namespace {

// {"operator": op, "info": {"DeviceID", "BeginTime", "EndTime", ...}}
cJSON* MakeBody(const char* op, std::int32_t deviceId, const SearchSpan& span, cJSON** info) {
    // The info object is handed back through the pointer so page bodies can add their keys to it;
    // it belongs to body, and body belongs to the caller.
    cJSON* body = cJSON_CreateObject();
    cJSON_AddItemToObject(body, "operator", cJSON_CreateString(op));
    *info = cJSON_CreateObject();
    cJSON_AddItemToObject(body, "info", *info);
    cJSON_AddItemToObject(*info, "DeviceID", cJSON_CreateNumber(deviceId));
    cJSON_AddItemToObject(*info, "BeginTime", cJSON_CreateString(span.BeginText().c_str()));
    cJSON_AddItemToObject(*info, "EndTime", cJSON_CreateString(span.EndText().c_str()));
    return body;
}

void AddPage(cJSON* info, int beginNo, int requestCount) {
    cJSON_AddItemToObject(info, "BeginNO", cJSON_CreateNumber(beginNo));
    cJSON_AddItemToObject(info, "RequestCount", cJSON_CreateNumber(requestCount));
}

GateReply Send(const GateTarget& target, const char* op, cJSON* body) {
    // JsonPtr holds the body for the length of the send, so callers pass a newly made body and
    // keep no pointer to it.
    JsonPtr owned(body);
    return SendGateRequest(target, op, owned.get());
}

// The common answer handling up to the operation's own keys; returns the
// parsed answer when they are to be read.
GateAnswer ReadCommon(const GateReply& reply, const char* op, GateOutcome& outcome) {
    outcome.exchange = reply.status;
    outcome.failure = reply.failure;
    outcome.httpStatus = reply.httpStatus;
    // Each early return hands back an empty answer, and callers read their key only when
    // Accepted() holds on what comes back, so a failed or refused exchange leaves deviceId or
    // count unset.
    if (reply.status != GateReply::answered)
        return {};
    GateAnswer answer = ParseGateAnswer(reply.body, op);
    outcome.accepted = answer.Accepted();
    if (!outcome.accepted)
        return {};
    outcome.result = ReadGateResult(answer.info, &outcome.detail);
    if (outcome.result != GateResult::absent)
        return {};
    return answer;
}

}  // namespace

DeviceIdOutcome ReadDeviceIdAnswer(const GateReply& reply) {
    DeviceIdOutcome outcome;
    const GateAnswer answer = ReadCommon(reply, "GetSysParam", outcome);
    if (answer.Accepted())
        outcome.deviceId = JsonInt(answer.info, "DeviceID");
    return outcome;
}

DeviceIdOutcome FetchDeviceId(const GateTarget& target) {
    // GetSysParam is sent without a body.
    return ReadDeviceIdAnswer(SendGateRequest(target, "GetSysParam", nullptr));
}

cJSON* MakeCountBody(std::int32_t deviceId, RecordKind kind, const SearchSpan& span) {
    cJSON* info = nullptr;
    return MakeBody(CountOperator(kind), deviceId, span, &info);
}

CountOutcome ReadCountAnswer(const GateReply& reply, RecordKind kind) {
    CountOutcome outcome;
    const GateAnswer answer = ReadCommon(reply, CountOperator(kind), outcome);
    if (answer.Accepted())
        outcome.count = JsonInt(answer.info, CountKey(kind));
    return outcome;
}

CountOutcome CountRecords(const GateTarget& target, std::int32_t deviceId, RecordKind kind, const SearchSpan& span) {
    return ReadCountAnswer(Send(target, CountOperator(kind), MakeCountBody(deviceId, kind, span)), kind);
}

cJSON* MakeSearchPageBody(std::int32_t deviceId, const SearchSpan& span, int beginNo, int requestCount) {
    cJSON* info = nullptr;
    cJSON* body = MakeBody(PageOperator(RECORD_KIND_COMPARE), deviceId, span, &info);
    AddPage(info, beginNo, requestCount);
    // Picture 0 here, against the 2 the export sends for comparison records, is the only
    // difference between a comparison search-page body and a comparison export-page body.
    cJSON_AddItemToObject(info, "Picture", cJSON_CreateNumber(0));
    return body;
}

SearchPageOutcome FetchSearchPage(const GateTarget& target, std::int32_t deviceId, const SearchSpan& span,
                                  int beginNo, int requestCount) {
    const GateReply reply = Send(target, PageOperator(RECORD_KIND_COMPARE),
                                 MakeSearchPageBody(deviceId, span, beginNo, requestCount));
    SearchPageOutcome outcome;
    outcome.exchange = reply.status;
    outcome.failure = reply.failure;
    // httpStatus is not kept for pages; a refusal is read from the page itself.
    if (reply.status == GateReply::answered)
        outcome.page = ReadSearchPage(reply.body);
    return outcome;
}

cJSON* MakeExportPageBody(std::int32_t deviceId, RecordKind kind, const SearchSpan& span, int beginNo,
                          int requestCount) {
    cJSON* info = nullptr;
    cJSON* body = MakeBody(PageOperator(kind), deviceId, span, &info);
    AddPage(info, beginNo, requestCount);
    if (kind == RECORD_KIND_COMPARE)
        cJSON_AddItemToObject(info, "Picture", cJSON_CreateNumber(2));
    return body;
}

ExportPageOutcome FetchExportPage(const GateTarget& target, std::int32_t deviceId, RecordKind kind,
                                  const SearchSpan& span, int beginNo, int requestCount) {
    const GateReply reply =
        Send(target, PageOperator(kind), MakeExportPageBody(deviceId, kind, span, beginNo, requestCount));
    ExportPageOutcome outcome;
    outcome.exchange = reply.status;
    outcome.failure = reply.failure;
    if (reply.status == GateReply::answered)
        outcome.page = ReadExportPage(reply.body, kind);
    return outcome;
}
