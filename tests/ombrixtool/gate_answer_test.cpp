// Reading the gate's answers: which answers count, what a refusal shows, and
// how records turn into the record list's cells and into picture files.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <string>
#include <vector>

#include "ombrixtool/core/gate_operations.h"
#include "ombrixtool/core/page_plan.h"
#include "ombrixtool/core/picture_file.h"
#include "ombrixtool/core/verify_type.h"
#include "platform/base64.h"

namespace {

// Marks the body as a reply the exchange delivered, so each reader is tested on parsing alone,
// with no network involved.
GateReply Answered(const std::string& body) { return {GateReply::answered, body}; }

// The catalogue as "<key>", so a test sees which text a cell got.
std::string Key(const char* key) { return std::string("<") + key + ">"; }

}  // namespace

// Each body is read with ReadDeviceIdAnswer. A body counts only if it parses, its operator value
// matches "GetSysParam" exactly (case and a trailing space matter), and it carries an info object.
// A number as operator, a missing operator or info, or a body cut short is turned down.
TEST(GateAnswer, OnlyTheExpectedOperatorWithInfoIsRead) {
    struct Case {
        const char* body;
        bool accepted;
    };
    const Case cases[] = {
        {R"({"operator":"GetSysParam","info":{"DeviceID":7}})", true},
        {R"({"OPERATOR":"GetSysParam","INFO":{"DeviceID":7}})", true},  // keys ignore letter case
        {R"({"operator":"getSysParam","info":{"DeviceID":7}})", false},
        {R"({"operator":"GetSysParam ","info":{"DeviceID":7}})", false},
        {R"({"operator":7,"info":{"DeviceID":7}})", false},
        {R"({"info":{"DeviceID":7}})", false},
        {R"({"operator":"GetSysParam"})", false},
        {R"({"operator":"GetSysParam","info":{"DeviceID":7})", false},  // cut short
        {"not json", false},
    };
    for (const Case& c : cases) {
        const DeviceIdOutcome outcome = ReadDeviceIdAnswer(Answered(c.body));
        EXPECT_EQ(outcome.accepted, c.accepted) << c.body;
        // A device identifier is present exactly when the answer is accepted.
        EXPECT_EQ(outcome.deviceId.has_value(), c.accepted) << c.body;
        // Failed() concerns the exchange, not the content: an answer that does not parse was still
        // delivered, so it does not count as failed.
        EXPECT_FALSE(outcome.Failed()) << c.body;
    }
}

// Inside info, Result decides the reading. "Fail" makes a refusal that carries an optional Detail
// and no identifier, any other Result value gives neither, and no Result at all lets DeviceID be
// read.
TEST(GateAnswer, ResultDecidesWhetherTheOwnKeysAreRead) {
    const DeviceIdOutcome plain = ReadDeviceIdAnswer(Answered(R"({"operator":"GetSysParam","info":{"DeviceID":1}})"));
    EXPECT_EQ(plain.deviceId, 1);
    EXPECT_FALSE(plain.Refused());

    const DeviceIdOutcome fail = ReadDeviceIdAnswer(
        Answered(R"({"operator":"GetSysParam","info":{"Result":"Fail","Detail":"Busy","DeviceID":1}})"));
    EXPECT_TRUE(fail.Refused());
    EXPECT_EQ(fail.detail, "Busy");
    // DeviceID is present in this body, yet a refusal never yields an identifier.
    EXPECT_FALSE(fail.deviceId);

    const DeviceIdOutcome failWithoutDetail =
        ReadDeviceIdAnswer(Answered(R"({"operator":"GetSysParam","info":{"Result":"Fail"}})"));
    EXPECT_TRUE(failWithoutDetail.Refused());
    // Without a Detail key, detail stays empty rather than becoming an empty string.
    EXPECT_FALSE(failWithoutDetail.detail);

    // Any other Result: neither a refusal nor an identifier.
    const DeviceIdOutcome other =
        ReadDeviceIdAnswer(Answered(R"({"operator":"GetSysParam","info":{"Result":"OK","DeviceID":1}})"));
    EXPECT_FALSE(other.Refused());
    EXPECT_FALSE(other.deviceId);

    const DeviceIdOutcome text = ReadDeviceIdAnswer(Answered(R"({"operator":"GetSysParam","info":{"DeviceID":"9"}})"));
    // A DeviceID sent as text still gives an identifier, but it reads as 0, not 9.
    EXPECT_EQ(text.deviceId, 0);

    // The record kind picks the count field: the capture kind reads CaptureNum (8) and ignores
    // ControlNum (5).
    const CountOutcome count = ReadCountAnswer(
        Answered(R"({"operator":"SearchCaptureNum","info":{"ControlNum":5,"CaptureNum":8}})"), RECORD_KIND_CAPTURE);
    EXPECT_EQ(count.count, 8);
    // A failed exchange shows as Failed() whatever the record kind.
    EXPECT_TRUE(ReadCountAnswer({GateReply::failed, ""}, RECORD_KIND_COMPARE).Failed());
}

// JsonUint32 reads a number into 32 unsigned bits. -1 wraps to 4294967295, 3000000000 fits even
// though it is above the signed range, 1e300 is held at 4294967295, and a number given as text
// reads as 0.
TEST(GateAnswer, CardNumbersReadAsUnsigned) {
    struct Case {
        const char* json;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {R"({"MjCardNo":-1})", 4294967295u},
        {R"({"MjCardNo":4294967295})", 4294967295u},
        {R"({"MjCardNo":3000000000})", 3000000000u},
        {R"({"MjCardNo":12345})", 12345u},
        {R"({"MjCardNo":"12345"})", 0u},
        {R"({"MjCardNo":1e300})", 4294967295u},
    };
    for (const Case& c : cases) {
        JsonPtr root(cJSON_Parse(c.json));
        EXPECT_EQ(JsonUint32(root.get(), "MjCardNo"), c.expected) << c.json;
    }
}

// The low byte is the verification mode and bits 256 (Mask) and 512 (Temperature) are flags,
// joined with "+" in that order before the mode's text. For example, 789 = 256 + 512 + 21 gives
// Mask, Temperature, then mode 21's text. An unknown mode (12, 23, 27 in 795), an unknown bit
// (1024), a negative value, or a mode that takes no flag gives an empty string.
TEST(VerifyType, TextsOfModesAndFlags) {
    struct Case {
        int value;
        std::string text;
    };
    // Mode 21's text, shared by the two cases that combine it with flags.
    const std::string rf = Key("RF card");
    const Case cases[] = {
        {1, Key("Black/white list verification")},
        {11, Key("QR code or white list or ID card")},
        {26, Key("WiegandNo or white list")},
        {256, Key("Mask")},
        {512, Key("Temperature")},
        {768, Key("Mask") + "+" + Key("Temperature")},
        {789, Key("Mask") + "+" + Key("Temperature") + "+" + rf},
        {277, Key("Mask") + "+" + rf},
        {516, Key("Temperature") + "+" + Key("ID or white list verification")},
        {517, ""},  // mode 5 takes no flag
        {23, ""},
        {279, ""},  // mode 23 in any form
        {0, ""},
        {-1, ""},
        {12, ""},
        {795, ""},
        {1024, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerifyTypeText(c.value, Key), c.text) << c.value;
}

// A full record gives twelve cells in a fixed column order. PersonType 1 shows as Blacklist,
// Gender 0 as Male, the card number -1 as unsigned 4294967295, and Similarity 87.25 and
// Temperature 36.55 with one decimal as "87.2" and "36.5". The verification field is read under
// the key spelled "VerfyType".
TEST(CompareRecords, CellsOfAFullAndAnEmptyRecord) {
    JsonPtr full(cJSON_Parse(R"({"PersonType":1,"Name":"张伟","Time":"2020-08-07T12:30:05","Similarity":87.25,
        "VerfyType":789,"Gender":0,"IdCard":"110101","Telnum":"13800000000","Address":"Gate St",
        "MjCardNo":-1,"RFIDCard":"ABCD","Temperature":36.55})"));
    const std::vector<std::string> cells = CompareRecordCells(ReadCompareRecord(full.get()), Key);
    const std::vector<std::string> expected = {
        Key("Blacklist"), "张伟",       "2020-08-07T12:30:05", "87.2", Key("Mask") + "+" + Key("Temperature") + "+" + Key("RF card"),
        Key("Male"),      "110101",     "13800000000",         "Gate St", "4294967295", "ABCD", "36.5"};
    EXPECT_EQ(cells, expected);

    JsonPtr odd(cJSON_Parse(R"({"PersonType":2,"Gender":5,"Name":7})"));
    // An unknown PersonType (2), an unknown Gender (5), a Name that is not text and every absent
    // field all give empty cells: twelve empty strings.
    EXPECT_EQ(CompareRecordCells(ReadCompareRecord(odd.get()), Key), std::vector<std::string>(12));
}

// The number of records read is the smaller of TotalNum and the length of the SearchInfo array. A
// missing or negative TotalNum, or a SearchInfo that is not an array, gives no records.
TEST(SearchPages, WalkTheRecordsTheyHoldUpToTheAnnouncedCount) {
    struct Case {
        const char* info;
        std::size_t rows;
    };
    const Case cases[] = {
        {R"("TotalNum":3,"SearchInfo":[{"Name":"a"},{"Name":"b"}])", 2},  // announces more than it holds
        {R"("TotalNum":1,"SearchInfo":[{"Name":"a"},{"Name":"b"}])", 1},
        {R"("TotalNum":2147483647,"SearchInfo":[{}])", 1},
        {R"("TotalNum":-4,"SearchInfo":[{}])", 0},
        {R"("SearchInfo":[{}])", 0},
        {R"("TotalNum":2,"SearchInfo":{"a":{},"b":{}})", 0},
        {R"("TotalNum":2)", 0},
        {R"("Result":"Fail","TotalNum":1,"SearchInfo":[{}])", 1},  // pages read no Result
    };
    for (const Case& c : cases) {
        // Wraps each info fragment in a SearchControl answer so only the info part varies.
        const std::string body = std::string(R"({"operator":"SearchControl","info":{)") + c.info + "}}";
        const SearchPage page = ReadSearchPage(body);
        EXPECT_TRUE(page.accepted) << body;
        EXPECT_EQ(page.records.size(), c.rows) << body;
    }
    // The search-page reader accepts only the SearchControl operator. A SearchCapture answer is
    // turned down even though its info is well formed.
    EXPECT_FALSE(ReadSearchPage(R"({"operator":"SearchCapture","info":{"TotalNum":1,"SearchInfo":[{}]}})").accepted);

    const ExportPage capture = ReadExportPage(
        R"({"operator":"SearchCapture","info":{"Listnum":5,"List":[{"LibSnapID":4,"CreateTime":"2020-08-07T01:02:03"}]}})",
        RECORD_KIND_CAPTURE);
    // pageSize follows the entries actually in List (1), not the announced Listnum (5).
    EXPECT_EQ(capture.pageSize, 1);
    ASSERT_EQ(capture.records.size(), 1u);
    EXPECT_EQ(capture.records[0].libSnapId, 4);
    // The record's time fields come from CreateTime: "01:02:03" gives hour 1.
    EXPECT_EQ(capture.records[0].hour, 1);
}

// WalkPages hands the callback consecutive (begin, count) slices of the total, with a shorter last
// slice. For example, 250 in pages of 100 gives (0,100), (100,100), (200,50). A total of zero or
// below calls the callback for no slice.
TEST(PagePlan, PagesOfTheTotal) {
    using Pages = std::vector<std::pair<int, int>>;
    struct Case {
        int total;
        int pageSize;
        Pages pages;
    };
    const Case cases[] = {
        {250, 100, {{0, 100}, {100, 100}, {200, 50}}},
        {100, 100, {{0, 100}}},
        {101, 100, {{0, 100}, {100, 1}}},
        {25, 10, {{0, 10}, {10, 10}, {20, 5}}},
        {0, 100, {}},
        {-3, 10, {}},
    };
    for (const Case& c : cases) {
        Pages pages;
        WalkPages(c.total, c.pageSize, [&](int begin, int count) {
            pages.emplace_back(begin, count);
            return true;
        });
        EXPECT_EQ(pages, c.pages) << c.total;
    }
    Pages stopped;
    WalkPages(250, 100, [&](int begin, int count) {
        stopped.emplace_back(begin, count);
        return false;  // the stop flag was found set after the first full page
    });
    // A callback returning false ends the walk after that slice, so no later page is asked for.
    EXPECT_EQ(stopped, (Pages{{0, 100}}));
}

// The file name is the record's time as yyyymmddhhmmss, an underscore, the temperature with one
// decimal, the third argument, then "C.jpg". The capture kind puts libSnapId and an underscore in
// front.
TEST(PictureFiles, NamesOfBothKinds) {
    PictureRecord record;
    record.year = 2020, record.month = 8, record.day = 7, record.hour = 12, record.minute = 30, record.second = 5;
    record.temperature = 36.5;
    EXPECT_EQ(PictureFileName(record, RECORD_KIND_COMPARE, ""), "20200807123005_36.5C.jpg");
    record.libSnapId = 42;
    EXPECT_EQ(PictureFileName(record, RECORD_KIND_CAPTURE, "°"), "42_20200807123005_36.5°C.jpg");

    JsonPtr noTime(cJSON_Parse(R"({"Temperature":36})"));
    // A record without a time gives fourteen zeros, and an integer temperature 36 is written as
    // "36.0".
    EXPECT_EQ(PictureFileName(ReadPictureRecord(noTime.get(), RECORD_KIND_COMPARE), RECORD_KIND_COMPARE, ""),
              "00000000000000_36.0C.jpg");
}

// DecodeSnapPicinfo drops the data-URL prefix and base64-decodes the rest. It returns no value
// when the text is shorter than the prefix or the payload is not valid base64, and an empty vector
// when nothing follows the prefix.
TEST(PictureFiles, SnapPicinfoDecoding) {
    const std::string prefix = "data:image/jpeg;base64,";
    // SNAP_PICINFO_PREFIX must equal the prefix length (23), so one character less, as in
    // substr(0, 22), counts as too short.
    ASSERT_EQ(prefix.size(), SNAP_PICINFO_PREFIX);
    const std::string jpeg = "\xFF\xD8 picture bytes \xFF\xD9";
    EXPECT_EQ(DecodeSnapPicinfo(prefix + platform::base64_encode(jpeg)),
              std::vector<unsigned char>(jpeg.begin(), jpeg.end()));
    EXPECT_EQ(DecodeSnapPicinfo(prefix), std::vector<unsigned char>());  // an empty picture
    EXPECT_FALSE(DecodeSnapPicinfo(prefix.substr(0, 22)));
    EXPECT_FALSE(DecodeSnapPicinfo(prefix + "AAAA!AAA"));
    // Larger than the 512 KiB buffers pictures were once decoded into.
    const std::string large(700 * 1024, 'x');
    // 700 KiB decodes whole, so the decoder puts no fixed ceiling at that size.
    const auto decoded = DecodeSnapPicinfo(prefix + platform::base64_encode(large));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), large.size());
}
