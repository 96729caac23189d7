#pragma once
// The records a gate returns in its search pages, as read from the answers:
// comparison records (recognition events, listed in the record list) and the
// picture-carrying records of both kinds that the export saves.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct cJSON;

enum RecordKind {
    RECORD_KIND_COMPARE = 2,  // comparison records
    RECORD_KIND_CAPTURE = 3,  // capture (snapshot) records
};

// One comparison record; a key the gate left out stays empty.
struct CompareRecord {
    std::optional<int> personType;
    std::optional<std::string> name;  // UTF-8
    std::optional<std::string> time;
    std::optional<double> similarity;
    std::optional<int> verifyType;
    std::optional<int> gender;
    std::optional<std::string> idCard;
    std::optional<std::string> telnum;
    std::optional<std::string> address;
    std::optional<std::uint32_t> mjCardNo;
    std::optional<std::string> rfidCard;
    std::optional<double> temperature;
};

CompareRecord ReadCompareRecord(const cJSON* record);

// Catalogue texts of section "Compare Record List", by key.
using RecordTextLookup = std::function<std::string(const char* key)>;

// Columns 1 to 12 of the record list ("List Type" to "Temperature") for a
// record, in UTF-8: texts from the lookup, the gate's strings as sent.
std::vector<std::string> CompareRecordCells(const CompareRecord& record, const RecordTextLookup& text);

// Catalogue keys (section "Compare Record List") of the titles of columns 0 to
// 12 of the record list; they are the English titles as well.
const std::vector<const char*>& CompareRecordColumnKeys();

// A record whose picture the export saves.
struct PictureRecord {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // 0 when missing
    int libSnapId = 0;                    // capture records only
    double temperature = 0;
    std::optional<std::string> snapPicinfo;  // a 23-character prefix, then Base64
};

PictureRecord ReadPictureRecord(const cJSON* record, RecordKind kind);

// A page of the record search: the records it holds, at most as many as it
// announces in "TotalNum".
struct SearchPage {
    bool accepted = false;
    // "Result" = "Fail": the gate refused the page, with its "Detail".
    bool refused = false;
    std::string detail;
    std::vector<CompareRecord> records;
};
SearchPage ReadSearchPage(const std::string& text);

// A page of the export. pageSize is what the page announces ("TotalNum" or
// "Listnum"), but never more than it holds nor less than 0.
struct ExportPage {
    bool accepted = false;
    bool refused = false;  // as SearchPage
    std::string detail;
    int pageSize = 0;
    std::vector<PictureRecord> records;
};
ExportPage ReadExportPage(const std::string& text, RecordKind kind);

// The operator of the page exchange of a kind.
const char* PageOperator(RecordKind kind);
// The operator of the count exchange of a kind, and the answer key of its count.
const char* CountOperator(RecordKind kind);
const char* CountKey(RecordKind kind);
