#pragma once
// The JPEG files of the picture export: their names, and the decoding of the
// gate's "SnapPicinfo" text (a 23-character prefix such as
// "data:image/jpeg;base64,", then standard Base64).

#include <optional>
#include <string>
#include <vector>

#include "ombrixtool/core/gate_records.h"

constexpr std::size_t SNAP_PICINFO_PREFIX = 23;

// "%04d%02d%02d%02d%02d%02d_%.1f%sC.jpg" for comparison records, with
// "%d_" and the snapshot id in front for capture records; symbol is the
// catalogue's temperature symbol.
std::string PictureFileName(const PictureRecord& record, RecordKind kind, const std::string& symbol);

// The picture bytes, decoded into a buffer of exactly their size. Nothing for
// a text shorter than its prefix or with invalid Base64; a text of exactly
// the prefix is an empty picture.
std::optional<std::vector<unsigned char>> DecodeSnapPicinfo(const std::string& snapPicinfo);

// How writing one picture went.
struct PictureWrite {
    enum Result {
        written,
        noPicture,   // the record has no picture, or no valid one; no file
        fileError,   // the file could not be written whole; no file is left
    };
    Result result = noPicture;
    std::string path;   // the file written, or the one that failed
    std::string cause;  // the system's text for a file error

    bool Written() const { return result == written; }
};

// Writes the record's picture into folder under its file name. The file is
// always new: when the name is taken (two records of the same second and
// temperature, or a file left there before) "_2", "_3", ... go before
// ".jpg", so no picture ever replaces another. A failed or short write
// removes the partial file.
PictureWrite WritePictureFile(const std::string& folder, const PictureRecord& record, RecordKind kind,
                              const std::string& symbol);

struct GateJobPage;
// Writes the pictures of an export page (no more than requestCount) and
// counts them in verdict.loaded. A picture that is not written is noted in
// the verdict (the first failure of the page wins); a file error ends the
// export there, as the next file would fail the same way.
void WritePicturePage(const std::string& folder, const ExportPage& page, int requestCount, RecordKind kind,
                      const std::string& symbol, GateJobPage& verdict);
