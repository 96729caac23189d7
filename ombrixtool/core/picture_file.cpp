/*
 * Turns the gate's picture records into new JPEG files. PictureFileName builds a name from the
 * record's time fields and temperature, and for capture records its snapshot id. DecodeSnapPicinfo
 * strips the prefix and decodes the Base64. WritePictureFile creates a file that did not exist
 * before and writes the bytes whole. WritePicturePage does this for each record of a page and
 * folds each result into the page verdict.
 */
#include "ombrixtool/core/picture_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "ombrixtool/core/gate_job.h"
#include "platform/base64.h"

std::string PictureFileName(const PictureRecord& r, RecordKind kind, const std::string& symbol) {
    char stamp[512];  // "%.1f" of the largest double still fits
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d_%.1f", r.year, r.month, r.day, r.hour, r.minute,
                  r.second, r.temperature);
    // Example: a capture record with libSnapId 42 and temperature 36.54 gives "42_", the fourteen
    // digits of its time, "_36.5", the symbol, then "C.jpg".
    std::string name = kind == RECORD_KIND_CAPTURE ? std::to_string(r.libSnapId) + "_" : std::string();
    return name + stamp + symbol + "C.jpg";
}

std::optional<std::vector<unsigned char>> DecodeSnapPicinfo(const std::string& snapPicinfo) {
    if (snapPicinfo.size() < SNAP_PICINFO_PREFIX)
        return std::nullopt;
    const std::string_view text = std::string_view(snapPicinfo).substr(SNAP_PICINFO_PREFIX);
    // The buffer takes the size estimate for the text and is then trimmed to the length the
    // decoder reports.
    std::vector<unsigned char> bytes(platform::base64_decoded_size(text));
    const platform::Base64Decoded decoded = platform::base64_decode(text, bytes.data(), bytes.size());
    if (decoded.status != platform::Base64Status::ok)
        return std::nullopt;
    bytes.resize(decoded.length);
    return bytes;
}

namespace {

// name.jpg -> name_<n>.jpg
std::string Numbered(const std::string& name, int n) {
    if (n == 1)
        return name;
    // Names from PictureFileName always end in ".jpg", so a dot is found; "x.jpg" with n 3 becomes
    // "x_3.jpg".
    const std::size_t dot = name.rfind('.');
    return name.substr(0, dot) + "_" + std::to_string(n) + name.substr(dot);
}

bool WriteAll(int fd, const std::vector<unsigned char>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes would leave done unchanged and loop forever; ENOSPC ends it
            // and gives the caller a cause to show.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

PictureWrite WritePictureFile(const std::string& folder, const PictureRecord& record, RecordKind kind,
                              const std::string& symbol) {
    PictureWrite outcome;
    if (!record.snapPicinfo)
        return outcome;
    const auto bytes = DecodeSnapPicinfo(*record.snapPicinfo);
    if (!bytes)
        return outcome;
    // Preset, so every return from here on reports a file error.
    outcome.result = PictureWrite::fileError;
    const std::string name = PictureFileName(record, kind, symbol);
    // Bounded, so that a folder that answers EEXIST to everything cannot
    // keep the export here.
    constexpr int kMaxSuffix = 100000;
    int fd = -1;
    // O_EXCL makes the open fail with EEXIST when the name is taken, and the loop tries the next
    // suffix; any other error stops it at once. After all suffixes are taken, errno still holds
    // EEXIST.
    for (int n = 1; n <= kMaxSuffix && fd < 0; ++n) {
        outcome.path = folder + "/" + Numbered(name, n);
        fd = ::open(outcome.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        outcome.cause = std::strerror(errno);
        return outcome;
    }
    const bool whole = WriteAll(fd, *bytes);
    // Saved before close, which may change errno.
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!whole || !closed) {
        // The write's error is reported when the write failed, otherwise the error of close.
        outcome.cause = std::strerror(whole ? errno : writeError);
        ::unlink(outcome.path.c_str());
        return outcome;
    }
    outcome.result = PictureWrite::written;
    return outcome;
}

void WritePicturePage(const std::string& folder, const ExportPage& page, int requestCount, RecordKind kind,
                      const std::string& symbol, GateJobPage& verdict) {
    // A page holding more records than requested writes only requestCount of them; a negative
    // count writes none.
    const std::size_t held = std::min(page.records.size(), static_cast<std::size_t>(std::max(requestCount, 0)));
    for (std::size_t i = 0; i < held; ++i) {
        const PictureWrite write = WritePictureFile(folder, page.records[i], kind, symbol);
        if (write.Written()) {
            ++verdict.loaded;
            continue;
        }
        const bool fileError = write.result == PictureWrite::fileError;
        // Only the first failure of the page is kept; a bad picture is not loaded, but the page
        // goes on with the next record.
        if (verdict.failure == GateWorkFailure::none) {
            verdict.failure = fileError ? GateWorkFailure::writeFailed : GateWorkFailure::badPicture;
            if (fileError)
                verdict.detail = write.path + ": " + write.cause;
        }
        if (fileError) {
            verdict.ends = true;
            return;
        }
    }
}
