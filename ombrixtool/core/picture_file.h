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

// Writes the record's picture into folder under its file name, replacing a
// file of that name. False (and no file) when the record has no picture or
// no valid one, or the file cannot be written.
bool WritePictureFile(const std::string& folder, const PictureRecord& record, RecordKind kind,
                      const std::string& symbol);
