// List files as an import finds them on disk: the first 512 bytes become the
// index, the rest the first part file, and the reader walks them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "OmbrixApi/ListFiles.h"
#include "fuzz_io.h"
#include "protocol/gate_wire.h"

namespace {
volatile unsigned sink;

void write_file(const std::filesystem::path& p, const uint8_t* data, size_t size) {
  if (std::FILE* f = std::fopen(p.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  namespace g = protocol::gate;
  static const fs::path dir = fs::temp_directory_path() / ("ombrix_part_file_fuzz_" + std::to_string(::getpid()));
  fs::create_directories(dir);

  const size_t indexSize = size < g::ListIndex::SIZE ? size : g::ListIndex::SIZE;
  write_file(dir / "list.fir", data, indexSize);
  write_file(dir / "list_1.dat", data + indexSize, size - indexSize);

  ombrix::PartFileReader reader((dir / "list.dat").string());
  if (reader.open_index() == ombrix::PartFileReader::Status::ok) {
    // Room for two entries a pass, so that passes and part ends are reached.
    std::vector<uint8_t> buffer(2 * g::LIST_ENTRY_SIZE);
    size_t length = 0;
    uint32_t entries = 0;
    while (reader.next(buffer.data(), buffer.size(), &length, &entries) == ombrix::PartFileReader::Status::ok) {
      if (length != entries * g::LIST_ENTRY_SIZE || length > buffer.size()) __builtin_trap();
      sink = sink + fuzz_io::touch(buffer.data(), static_cast<int64_t>(length));
    }
  }
  fs::remove(dir / "list.fir");
  fs::remove(dir / "list_1.dat");
  return 0;
}
