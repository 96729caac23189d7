/*
 * Reads the records of the gate's search pages from parsed answers and turns comparison records
 * into the text cells of the record list. ReadSearchPage and ReadExportPage parse an answer for
 * their page operator and note whether it was refused. They then pass each array element through
 * WalkRecords to the record readers. The operator and key helpers at the end give every exchange
 * its names by kind, with capture records apart from comparison records.
 */
#include "ombrixtool/core/gate_records.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>

#include "ombrixtool/core/gate_answer.h"
#include "ombrixtool/core/verify_type.h"

namespace {

std::string Format(const char* format, double value) {
    char text[400];  // "%.1f" of the largest double fits
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The records an answer's array holds, but no more than it announces.
template <typename Read>
int WalkRecords(const cJSON* info, const char* countKey, const char* arrayKey, Read read) {
    // A missing count reads as 0, and so does a missing or non-array list, giving an empty page.
    // For example, an announced 5 with 3 elements reads and returns 3, and an announced 2 with 4
    // elements reads only the first 2.
    const int announced = JsonInt(info, countKey).value_or(0);
    const cJSON* array = cJSON_GetObjectItem(info, arrayKey);
    if (announced <= 0 || !cJSON_IsArray(array))
        return 0;
    const int held = std::min(announced, cJSON_GetArraySize(array));
    int index = 0;
    for (const cJSON* element = array->child; element != nullptr && index < held; element = element->next, ++index)
        read(element);
    return held;
}

// A page is read whatever its "Result"; a "Fail" still ends the walk there.
void ReadRefusal(const cJSON* info, bool& refused, std::string& detail) {
    std::optional<std::string> text;
    // Any Result other than Fail, absent included, leaves refused false; detail is empty when the
    // gate sent none.
    refused = ReadGateResult(info, &text) == GateResult::fail;
    detail = text.value_or("");
}

}  // namespace

CompareRecord ReadCompareRecord(const cJSON* record) {
    CompareRecord r;
    r.personType = JsonInt(record, "PersonType");
    r.name = JsonString(record, "Name");
    r.time = JsonString(record, "Time");
    r.similarity = JsonNumber(record, "Similarity");
    r.verifyType = JsonInt(record, "VerfyType");
    r.gender = JsonInt(record, "Gender");
    r.idCard = JsonString(record, "IdCard");
    r.telnum = JsonString(record, "Telnum");
    r.address = JsonString(record, "Address");
    r.mjCardNo = JsonUint32(record, "MjCardNo");
    r.rfidCard = JsonString(record, "RFIDCard");
    r.temperature = JsonNumber(record, "Temperature");
    return r;
}

std::vector<std::string> CompareRecordCells(const CompareRecord& r, const RecordTextLookup& text) {
    // Only 0 and 1 have texts; any other value, or none, gives an empty cell, so gender 1 gives
    // the text of Female and gender 2 gives an empty string.
    auto choose = [&](const std::optional<int>& value, const char* zero, const char* one) -> std::string {
        if (value == 0)
            return text(zero);
        if (value == 1)
            return text(one);
        return {};
    };
    // One decimal, so a similarity of 93.47 becomes 93.5; an absent number gives an empty cell.
    auto number = [](const std::optional<double>& value) { return value ? Format("%.1f", *value) : std::string(); };
    // Twelve cells, for columns 1 to 12; column 0, Serial Number, is not filled here.
    std::vector<std::string> cells;
    cells.push_back(choose(r.personType, "Whitelist", "Blacklist"));
    cells.push_back(r.name.value_or(""));
    cells.push_back(r.time.value_or(""));
    cells.push_back(number(r.similarity));
    cells.push_back(r.verifyType ? VerifyTypeText(*r.verifyType, text) : std::string());
    cells.push_back(choose(r.gender, "Male", "Female"));
    cells.push_back(r.idCard.value_or(""));
    cells.push_back(r.telnum.value_or(""));
    cells.push_back(r.address.value_or(""));
    cells.push_back(r.mjCardNo ? std::to_string(*r.mjCardNo) : std::string());
    cells.push_back(r.rfidCard.value_or(""));
    cells.push_back(number(r.temperature));
    return cells;
}

const std::vector<const char*>& CompareRecordColumnKeys() {
    static const std::vector<const char*> keys = {
        "Serial Number", "List Type", "Name",      "Create Time", "Similarity",     "Auth Type",   "Sex",
        "ID No.",        "Telephone", "Address",   "MJCardNo",    "RF Card Number", "Temperature",
    };
    return keys;
}

PictureRecord ReadPictureRecord(const cJSON* record, RecordKind kind) {
    PictureRecord r;
    // Capture records carry their time in CreateTime, comparison records in Time. sscanf stops at
    // the first field that does not match the YYYY-MM-DDThh:mm:ss shape, so the fields after it
    // stay 0, as all six do when the key is missing.
    if (const auto time = JsonString(record, kind == RECORD_KIND_CAPTURE ? "CreateTime" : "Time"))
        std::sscanf(time->c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &r.year, &r.month, &r.day, &r.hour, &r.minute,
                    &r.second);
    if (kind == RECORD_KIND_CAPTURE)
        r.libSnapId = JsonInt(record, "LibSnapID").value_or(0);
    r.temperature = JsonNumber(record, "Temperature").value_or(0.0);
    r.snapPicinfo = JsonString(record, "SnapPicinfo");
    return r;
}

SearchPage ReadSearchPage(const std::string& text) {
    SearchPage page;
    const GateAnswer answer = ParseGateAnswer(text, PageOperator(RECORD_KIND_COMPARE));
    if (!answer.Accepted())
        return page;
    page.accepted = true;
    // The records are read even when the page is refused.
    ReadRefusal(answer.info, page.refused, page.detail);
    WalkRecords(answer.info, "TotalNum", "SearchInfo",
                [&](const cJSON* element) { page.records.push_back(ReadCompareRecord(element)); });
    return page;
}

ExportPage ReadExportPage(const std::string& text, RecordKind kind) {
    ExportPage page;
    const GateAnswer answer = ParseGateAnswer(text, PageOperator(kind));
    if (!answer.Accepted())
        return page;
    page.accepted = true;
    ReadRefusal(answer.info, page.refused, page.detail);
    const bool capture = kind == RECORD_KIND_CAPTURE;
    // pageSize is the number of records read, the smaller of the announced count and the array's
    // length.
    page.pageSize = WalkRecords(answer.info, capture ? "Listnum" : "TotalNum", capture ? "List" : "SearchInfo",
                                [&](const cJSON* element) { page.records.push_back(ReadPictureRecord(element, kind)); });
    return page;
}

const char* PageOperator(RecordKind kind) { return kind == RECORD_KIND_CAPTURE ? "SearchCapture" : "SearchControl"; }

const char* CountOperator(RecordKind kind) {
    return kind == RECORD_KIND_CAPTURE ? "SearchCaptureNum" : "SearchControlNum";
}

const char* CountKey(RecordKind kind) { return kind == RECORD_KIND_CAPTURE ? "CaptureNum" : "ControlNum"; }
