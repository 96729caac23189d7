/*
 * Derives the names of a list's index and part files from a caller's path, and writes or reads
 * those files. The writer opens parts one after another and rewrites the whole index each time a
 * part is opened and once more at finish, so an export that stops early still leaves an index
 * naming the parts on disk. The reader loads and checks the index, then walks parts from 1 up to
 * the count it names, handing out only whole entries whose marks check.
 */
#include "OmbrixApi/ListFiles.h"

#include <cstdlib>
#include <cstring>

namespace ombrix {

namespace g = protocol::gate;

std::string list_base_name(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.find_last_of("/\\");
  // For "out/list.bin" the base is "out/list"; for "dir.v2/list" the only dot sits before the last
  // slash, so the whole path is the base.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

std::string list_index_name(const std::string& base) { return base + ".fir"; }

std::string list_part_name(const std::string& base, uint32_t part) {
  return base + "_" + std::to_string(part) + ".dat";
}

uint64_t list_part_limit() {
  if (const char* text = std::getenv("OMBRIX_LIST_PART_LIMIT")) {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    // The value counts only when the whole string parses as a decimal number above zero, so "4096"
    // gives 4096 while "4k", "" or "0" fall back to LIST_PART_LIMIT.
    if (end != text && *end == '\0' && v > 0) return v;
  }
  return g::LIST_PART_LIMIT;
}

// ---------------------------------------------------------------------------

PartFileWriter::PartFileWriter(std::string path, uint64_t partLimit)
    : base_(list_base_name(path)), partLimit_(partLimit) {}

bool PartFileWriter::write_index(uint32_t parts) {
  FilePtr f(std::fopen(list_index_name(base_).c_str(), "wb"));
  if (!f) return false;
  const g::ListIndex index = g::ListIndex::make(parts, total_);
  if (std::fwrite(index.bytes.data(), 1, index.SIZE, f.get()) != index.SIZE) return false;
  // Releasing before fclose hands the close to this line, so a failed flush on close shows as
  // false.
  return std::fclose(f.release()) == 0;
}

bool PartFileWriter::open_next_part() {
  part_.reset(std::fopen(list_part_name(base_, nextPart_).c_str(), "wb"));
  if (!part_) return false;
  partSize_ = 0;
  // The index is written before the increment, so opening part 2 writes an index naming 2 parts.
  // On failure nextPart_ is not advanced.
  if (!write_index(nextPart_)) return false;
  ++nextPart_;
  return true;
}

bool PartFileWriter::start() { return part_ ? true : open_next_part(); }

bool PartFileWriter::append(const uint8_t* data, size_t length) {
  if (!part_ && !open_next_part()) return false;
  // With a limit of 100 and 60 bytes in the part, a 50-byte payload starts a new part. An empty
  // part takes a payload of any size, so one larger than the limit is still written whole.
  if (partSize_ > 0 && partSize_ + length > partLimit_) {
    if (std::fclose(part_.release()) != 0 || !open_next_part()) return false;
  }
  if (length > 0 && std::fwrite(data, 1, length, part_.get()) != length) return false;
  partSize_ += length;
  return true;
}

bool PartFileWriter::finish() {
  bool ok = true;
  if (part_) ok = std::fclose(part_.release()) == 0;
  // The index is written even when the last close failed, and the result reports either failure.
  return write_index(parts_used()) && ok;
}

// ---------------------------------------------------------------------------

PartFileReader::PartFileReader(std::string path) : base_(list_base_name(path)) {}

PartFileReader::Status PartFileReader::open_index() {
  FilePtr f(std::fopen(list_index_name(base_).c_str(), "rb"));
  if (!f) return Status::open_failed;
  if (std::fread(index_.bytes.data(), 1, index_.SIZE, f.get()) != index_.SIZE) return Status::open_failed;
  return index_.marks_ok() ? Status::ok : Status::bad_marks;
}

PartFileReader::Status PartFileReader::open_part() {
  // Numbering starts at 0 and is raised first, so the first part opened is part 1.
  ++part_number_;
  part_.reset(std::fopen(list_part_name(base_, part_number_).c_str(), "rb"));
  if (!part_) return Status::open_failed;
  if (std::fseek(part_.get(), 0, SEEK_END) != 0) return Status::open_failed;
  const long size = std::ftell(part_.get());
  if (size < 0 || std::fseek(part_.get(), 0, SEEK_SET) != 0) return Status::open_failed;
  partLeft_ = static_cast<uint64_t>(size);
  // A part cut inside an entry would send the gate half a person.
  if (partLeft_ % g::LIST_ENTRY_SIZE != 0) return Status::bad_marks;
  return Status::ok;
}

PartFileReader::Status PartFileReader::next(uint8_t* out, size_t maxBytes, size_t* length,
                                            uint32_t* entries) {
  *length = 0;
  *entries = 0;
  // Empty parts are skipped; the loop ends once every part named by the index has been opened.
  while (!part_ || partLeft_ == 0) {
    if (part_number_ >= index_.parts()) return Status::end;
    Status s = open_part();
    if (s != Status::ok) return s;
  }
  const uint64_t room = maxBytes / g::LIST_ENTRY_SIZE;
  // If maxBytes holds three and a half entries and two are left in the part, two whole entries are
  // read.
  const uint64_t count = std::min<uint64_t>(room, partLeft_ / g::LIST_ENTRY_SIZE);
  const size_t bytes = static_cast<size_t>(count * g::LIST_ENTRY_SIZE);
  if (std::fread(out, 1, bytes, part_.get()) != bytes) return Status::bad_marks;
  for (uint64_t i = 0; i < count; ++i)
    if (!g::list_entry_marks_ok(out + i * g::LIST_ENTRY_SIZE)) return Status::bad_marks;
  partLeft_ -= bytes;
  *length = bytes;
  *entries = static_cast<uint32_t>(count);
  return Status::ok;
}

}  // namespace ombrix
