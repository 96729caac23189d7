// Person-list files on disk: an index ("<base>.fir") beside numbered part
// files ("<base>_1.dat", "<base>_2.dat", ...) that hold the list data as the
// gate sent it. Parts are capped in size so that each stays a file any tool
// can copy; a payload never straddles two parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "protocol/gate_wire.h"

namespace ombrix {

// The base of the file names: the path without the extension of its last
// component (the whole path when that has none). A dot in a folder name is
// not an extension, so the files always land in the folder the caller chose.
std::string list_base_name(const std::string& path);
std::string list_index_name(const std::string& base);
std::string list_part_name(const std::string& base, uint32_t part);

// Largest size of one part file: 500 MiB, or OMBRIX_LIST_PART_LIMIT (bytes)
// from the environment, which lets tests split small lists.
uint64_t list_part_limit();

// Paths are kept in fixed 255-byte fields by the gate tools; longer ones
// are refused rather than cut to a different file.
inline constexpr size_t kMaxListPath = 254;
inline bool list_path_ok(const char* path) {
  return path != nullptr && path[0] != '\0' && std::char_traits<char>::length(path) <= kMaxListPath;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Writes a list export: part files in order and the index beside them.
class PartFileWriter {
 public:
  PartFileWriter(std::string path, uint64_t partLimit);

  // The start of a list: opens the current part (unless one is open) and
  // writes the index naming it. False when a file could not be written.
  bool start();
  void set_total(uint32_t total) { total_ = total; }
  // Appends one payload whole, moving on to the next part first when it
  // would take the current one past the limit.
  bool append(const uint8_t* data, size_t length);
  // Closes the last part and writes the final index.
  bool finish();

  uint32_t parts_used() const { return nextPart_ - 1; }

 private:
  bool open_next_part();
  bool write_index(uint32_t parts);

  const std::string base_;
  const uint64_t partLimit_;
  FilePtr part_;
  uint64_t partSize_ = 0;
  uint32_t nextPart_ = 1;
  uint32_t total_ = 0;
};

// Reads a list for import: the index, then whole entries part after part,
// each checked for its four marks.
class PartFileReader {
 public:
  enum class Status { ok, end, open_failed, bad_marks };

  explicit PartFileReader(std::string path);

  // Reads and checks the index. open_failed: missing or short; bad_marks.
  Status open_index();
  uint32_t parts() const { return index_.parts(); }
  uint32_t total() const { return index_.total(); }

  // Fills out with up to maxBytes of whole entries from the current part,
  // moving to the next part when one is used up. end once every part named
  // by the index has been read; open_failed for a part that cannot be read;
  // bad_marks for an entry with wrong marks or a part cut inside an entry.
  Status next(uint8_t* out, size_t maxBytes, size_t* length, uint32_t* entries);

 private:
  Status open_part();

  const std::string base_;
  protocol::gate::ListIndex index_;
  FilePtr part_;
  uint64_t partLeft_ = 0;
  uint32_t part_number_ = 0;
};

}  // namespace ombrix
