/*
 * Holds two lists of records, comparison and capture; each record owns a cJSON object of fields, a
 * time string used as sort and filter key, and a seed for its picture. Generate fabricates records
 * from a seeded mt19937 with times spread over a span, while Load copies record objects from a
 * JSON file and sorts each list by time. Count and Page select records whose time string lies in
 * an inclusive span. Page returns copies with a base64 JPEG that Picture generates once per record
 * and caches.
 */
#include "devsim/gate_http/gate_dataset.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "devsim/gate_http/jpeg_writer.h"
#include "platform/base64.h"

namespace devsim::gate_http {

// Held through unique_ptr, so moving a dataset moves pointers and each cJSON object is deleted by
// its record's destructor.
struct GateDataset::Record {
    std::string time;           // sort and span key
    cJSON* fields = nullptr;    // owned; sent as it stands
    std::uint32_t pictureSeed = 0;
    mutable std::string picture;  // "SnapPicinfo", made on first use

    ~Record() { cJSON_Delete(fields); }
};

namespace {

// Reads six integers as local time; "2020-08-07T12:30:05" gives tm_year 120 and tm_mon 7 after the
// adjustments, and tm_isdst -1 lets mktime decide daylight saving. Fewer than six fields gives -1.
std::time_t ParseTime(const std::string& text) {
    std::tm value{};
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &value.tm_year, &value.tm_mon, &value.tm_mday, &value.tm_hour,
                    &value.tm_min, &value.tm_sec) != 6)
        return -1;
    value.tm_year -= 1900;
    value.tm_mon -= 1;
    value.tm_isdst = -1;
    return std::mktime(&value);
}

std::string FormatTime(std::time_t t) {
    std::tm value{};
    localtime_r(&t, &value);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &value);
    return text;
}

std::string TodayAt(const char* clock) {
    std::time_t now = std::time(nullptr);
    std::tm value{};
    localtime_r(&now, &value);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%s", value.tm_year + 1900, value.tm_mon + 1, value.tm_mday, clock);
    return text;
}

// Generate indexes this table with pick(8) and kVerifyTypes with pick(16), so each table's size
// must match its pick.
const char* const kNames[] = {"Alice Martin", "Bruno Keller", "张伟", "李娜", "Chen Jie", "佐藤 花子", "Ola Nordmann", "王芳"};
const int kVerifyTypes[] = {1, 2, 3, 4, 5, 21, 22, 24, 256, 512, 768, 257, 513, 789, 26, 8};

std::vector<std::string> SpreadTimes(int count, const std::string& from, const std::string& to) {
    // Empty bounds default to today's first and last second.
    std::time_t begin = ParseTime(from.empty() ? TodayAt("00:00:00") : from);
    std::time_t end = ParseTime(to.empty() ? TodayAt("23:59:59") : to);
    // When begin fails to parse or end precedes it, end is set to begin and every time equals
    // begin.
    if (begin < 0 || end < begin)
        end = begin;
    std::vector<std::string> times;
    for (int i = 0; i < count; ++i) {
        // The double keeps the fraction from truncating to zero; for count 3 over 00:00:00 to
        // 23:59:59 (86399 s) the offsets are 0, 43199 and 86399. A single record gets offset 0.
        const std::time_t offset = count > 1 ? static_cast<std::time_t>((end - begin) * static_cast<double>(i) / (count - 1)) : 0;
        times.push_back(FormatTime(begin + offset));
    }
    return times;
}

void AddString(cJSON* object, const char* key, const std::string& value) {
    cJSON_AddItemToObject(object, key, cJSON_CreateString(value.c_str()));
}

void AddNumber(cJSON* object, const char* key, double value) {
    cJSON_AddItemToObject(object, key, cJSON_CreateNumber(value));
}

}  // namespace

GateDataset::GateDataset() = default;
GateDataset::~GateDataset() = default;
GateDataset::GateDataset(GateDataset&&) noexcept = default;
GateDataset& GateDataset::operator=(GateDataset&&) noexcept = default;

GateDataset GateDataset::Generate(const DatasetOptions& options) {
    GateDataset set;
    set.m_pictureSide = options.pictureSide;
    set.m_pictureNoise = options.pictureNoise;
    std::mt19937 random(options.seed);
    // Returns a value in 0 to n-1 by modulo; n must be positive.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

    // Every call to random() below, in this order, shapes the output, so a seed reproduces the
    // same dataset only while that order stays.
    const auto compareTimes = SpreadTimes(std::max(options.compareRecords, 0), options.from, options.to);
    for (std::size_t i = 0; i < compareTimes.size(); ++i) {
        auto record = std::make_unique<Record>();
        record->time = compareTimes[i];
        // Seeds follow seed * 7919 + i, so with seed 1 the third record gets 7921.
        record->pictureSeed = options.seed * 7919u + static_cast<std::uint32_t>(i);
        cJSON* f = cJSON_CreateObject();
        AddNumber(f, "PersonType", pick(3) == 0 ? 1 : 0);
        AddString(f, "Name", kNames[pick(8)]);
        AddString(f, "Time", record->time);
        // pick(200) / 10.0 gives 80.0 to 99.9; each Temperature lies in 36.0 to 37.4.
        AddNumber(f, "Similarity", 80 + pick(200) / 10.0);
        AddNumber(f, "VerfyType", kVerifyTypes[pick(16)]);
        AddNumber(f, "Gender", pick(2));
        char digits[32];
        // "1101" plus the number zero-padded to 14 digits makes 18 characters; the phone below is
        // "138" plus 8 digits, 11 characters.
        std::snprintf(digits, sizeof digits, "1101%014u", static_cast<unsigned>(random() % 100000000u));
        AddString(f, "IdCard", digits);
        std::snprintf(digits, sizeof digits, "138%08u", static_cast<unsigned>(random() % 100000000u));
        AddString(f, "Telnum", digits);
        AddString(f, "Address", pick(2) == 0 ? "1 Gate Street" : "北京市海淀区");
        AddNumber(f, "MjCardNo", static_cast<double>(random()));
        std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(random()));
        AddString(f, "RFIDCard", digits);
        AddNumber(f, "Temperature", 36.0 + pick(15) / 10.0);
        record->fields = f;
        set.m_compare.push_back(std::move(record));
    }
    const auto captureTimes = SpreadTimes(std::max(options.captureRecords, 0), options.from, options.to);
    for (std::size_t i = 0; i < captureTimes.size(); ++i) {
        auto record = std::make_unique<Record>();
        record->time = captureTimes[i];
        record->pictureSeed = options.seed * 104729u + static_cast<std::uint32_t>(i);
        cJSON* f = cJSON_CreateObject();
        AddNumber(f, "LibSnapID", static_cast<double>(i + 1));
        AddString(f, "CreateTime", record->time);
        AddNumber(f, "Temperature", 36.0 + pick(15) / 10.0);
        record->fields = f;
        set.m_capture.push_back(std::move(record));
    }
    return set;
}

bool GateDataset::Load(const std::string& path, const DatasetOptions& pictureOptions, GateDataset& out,
                       std::string& error) {
    // The whole file is read into memory; a parse failure leaves root null, which fails the object
    // check.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(text.str().c_str()), &cJSON_Delete);
    if (!cJSON_IsObject(root.get())) {
        error = path + " is not a JSON object";
        return false;
    }
    GateDataset set;
    set.m_pictureSide = pictureOptions.pictureSide;
    set.m_pictureNoise = pictureOptions.pictureNoise;
    // Without a numeric DeviceID the default 1 stays.
    if (const cJSON* id = cJSON_GetObjectItemCaseSensitive(root.get(), "DeviceID"); cJSON_IsNumber(id))
        set.deviceId = id->valueint;
    struct Kind {
        const char* arrayKey;
        const char* timeKey;
        std::vector<std::unique_ptr<Record>>* records;
    };
    // A missing array is skipped, but a present non-array or a non-object element aborts; out is
    // assigned only at the end, so a failed load leaves it unchanged.
    for (const Kind& kind : {Kind{"ControlRecords", "Time", &set.m_compare}, Kind{"CaptureRecords", "CreateTime", &set.m_capture}}) {
        const cJSON* array = cJSON_GetObjectItemCaseSensitive(root.get(), kind.arrayKey);
        if (array == nullptr)
            continue;
        if (!cJSON_IsArray(array)) {
            error = std::string(kind.arrayKey) + " is not an array";
            return false;
        }
        std::uint32_t index = 0;
        for (const cJSON* item = array->child; item != nullptr; item = item->next, ++index) {
            if (!cJSON_IsObject(item)) {
                error = std::string(kind.arrayKey) + " holds something that is not an object";
                return false;
            }
            auto record = std::make_unique<Record>();
            const cJSON* time = cJSON_GetObjectItemCaseSensitive(item, kind.timeKey);
            // A record without a string time gets an empty time.
            record->time = cJSON_IsString(time) ? time->valuestring : "";
            record->fields = cJSON_Duplicate(item, true);
            // Loaded records of both kinds use the 7919 multiplier with their position in the
            // file.
            record->pictureSeed = pictureOptions.seed * 7919u + index;
            // A string picture moves out of the fields into the cache, so Page adds it back only
            // when pictures are requested.
            if (const cJSON* picture = cJSON_GetObjectItemCaseSensitive(item, "SnapPicinfo"); cJSON_IsString(picture)) {
                record->picture = picture->valuestring;
                cJSON_DeleteItemFromObjectCaseSensitive(record->fields, "SnapPicinfo");
            }
            kind.records->push_back(std::move(record));
        }
        // Fixed-width times compare as strings in time order; stable_sort keeps file order among
        // equal times.
        std::stable_sort(kind.records->begin(), kind.records->end(),
                         [](const auto& a, const auto& b) { return a->time < b->time; });
    }
    out = std::move(set);
    return true;
}

int GateDataset::Size(bool capture) const {
    return static_cast<int>((capture ? m_capture : m_compare).size());
}

std::vector<const GateDataset::Record*> GateDataset::InSpan(bool capture, const std::string& begin,
                                                            const std::string& end) const {
    std::vector<const Record*> found;
    for (const auto& record : capture ? m_capture : m_compare) {
        // Inclusive string comparison on both ends, over the whole list on each call.
        if (record->time >= begin && record->time <= end)
            found.push_back(record.get());
    }
    return found;
}

int GateDataset::Count(bool capture, const std::string& begin, const std::string& end) const {
    return static_cast<int>(InSpan(capture, begin, end).size());
}

std::string GateDataset::Picture(const Record& record) const {
    if (record.picture.empty()) {
        // Made on the first request and reused afterwards; the stored text starts with
        // kPicturePrefix.
        const auto jpeg = MakeRecordPicture(record.pictureSeed, m_pictureSide, m_pictureNoise);
        record.picture = kPicturePrefix + platform::base64_encode(jpeg.data(), jpeg.size());
    }
    return record.picture;
}

cJSON* GateDataset::Page(bool capture, const std::string& begin, const std::string& end, int beginNo,
                         int requestCount, bool pictures) const {
    const auto records = InSpan(capture, begin, end);
    cJSON* array = cJSON_CreateArray();
    const long first = std::max(beginNo, 0);
    // Clamps the slice: with 5 records, beginNo 3 and requestCount 10, first is 3 and last is
    // min(5, 13) = 5, giving two items; a beginNo past the end puts last below first and the page
    // is empty.
    const long last = std::min<long>(static_cast<long>(records.size()), first + std::max(requestCount, 0));
    for (long i = first; i < last; ++i) {
        const Record& record = *records[static_cast<std::size_t>(i)];
        // Deep copies, so the caller owns the array and the stored fields stay unchanged.
        cJSON* item = cJSON_Duplicate(record.fields, true);
        // A record loaded with a "SnapPicinfo" of another type keeps it as it is.
        if (pictures && !cJSON_HasObjectItem(item, "SnapPicinfo"))
            AddString(item, "SnapPicinfo", Picture(record));
        cJSON_AddItemToArray(array, item);
    }
    return array;
}

}  // namespace devsim::gate_http
