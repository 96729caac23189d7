#include "ombrixtool/core/picture_file.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/base64.h"

std::string PictureFileName(const PictureRecord& r, RecordKind kind, const std::string& symbol) {
    char stamp[512];  // "%.1f" of the largest double still fits
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d_%.1f", r.year, r.month, r.day, r.hour, r.minute,
                  r.second, r.temperature);
    std::string name = kind == RECORD_KIND_CAPTURE ? std::to_string(r.libSnapId) + "_" : std::string();
    return name + stamp + symbol + "C.jpg";
}

std::optional<std::vector<unsigned char>> DecodeSnapPicinfo(const std::string& snapPicinfo) {
    if (snapPicinfo.size() < SNAP_PICINFO_PREFIX)
        return std::nullopt;
    const std::string_view text = std::string_view(snapPicinfo).substr(SNAP_PICINFO_PREFIX);
    std::vector<unsigned char> bytes(platform::base64_decoded_size(text));
    const platform::Base64Decoded decoded = platform::base64_decode(text, bytes.data(), bytes.size());
    if (decoded.status != platform::Base64Status::ok)
        return std::nullopt;
    bytes.resize(decoded.length);
    return bytes;
}

bool WritePictureFile(const std::string& folder, const PictureRecord& record, RecordKind kind,
                      const std::string& symbol) {
    if (!record.snapPicinfo)
        return false;
    const auto bytes = DecodeSnapPicinfo(*record.snapPicinfo);
    if (!bytes)
        return false;
    const std::string path = folder + "/" + PictureFileName(record, kind, symbol);
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file)
        return false;
    const bool complete = bytes->empty() || std::fwrite(bytes->data(), 1, bytes->size(), file.get()) == bytes->size();
    return std::fclose(file.release()) == 0 && complete;
}
