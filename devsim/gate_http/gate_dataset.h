#pragma once
// The records a simulated gate holds: comparison records (recognition
// events) and capture records (snapshots), each with a JPEG picture, over a
// time span. Generated from a seed, or loaded from a JSON file of the form
//   {"DeviceID": 7,
//    "ControlRecords": [{"Time": "2020-08-07T12:30:05", "Name": ..., ...}],
//    "CaptureRecords": [{"CreateTime": "...", "LibSnapID": 3, ...}]}
// whose record objects are sent as they stand (a generated picture is added
// when one has no "SnapPicinfo").

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct cJSON;

namespace devsim::gate_http {

constexpr const char* kPicturePrefix = "data:image/jpeg;base64,";  // 23 characters

struct DatasetOptions {
    int compareRecords = 200;
    int captureRecords = 100;
    // Records are spread evenly over this span ("YYYY-MM-DDTHH:MM:SS", local
    // time); empty: today from 00:00:00 to 23:59:59.
    std::string from;
    std::string to;
    std::uint32_t seed = 1;
    int pictureSide = 64;        // pixels; the picture is square
    bool pictureNoise = false;   // noisy pictures are much larger
};

class GateDataset {
public:
    GateDataset();
    ~GateDataset();
    GateDataset(GateDataset&&) noexcept;
    GateDataset& operator=(GateDataset&&) noexcept;

    static GateDataset Generate(const DatasetOptions& options);
    // False with a reason for a file that cannot be read or has the wrong shape.
    static bool Load(const std::string& path, const DatasetOptions& pictureOptions, GateDataset& out,
                     std::string& error);

    std::int32_t deviceId = 1;

    // Records of a kind whose time lies in [begin, end] (both inclusive), in
    // time order: their count, and copies of a slice with or without pictures.
    int Count(bool capture, const std::string& begin, const std::string& end) const;
    // A JSON array; the caller owns it.
    cJSON* Page(bool capture, const std::string& begin, const std::string& end, int beginNo, int requestCount,
                bool pictures) const;

    int Size(bool capture) const;

private:
    struct Record;
    std::vector<const Record*> InSpan(bool capture, const std::string& begin, const std::string& end) const;
    std::string Picture(const Record& record) const;

    std::vector<std::unique_ptr<Record>> m_compare;
    std::vector<std::unique_ptr<Record>> m_capture;
    int m_pictureSide = 64;
    bool m_pictureNoise = false;
};

}  // namespace devsim::gate_http
