// A gate's side of a logged-on list export: headers, transfer blocks and
// list data, written to part files in a folder of its own that is emptied
// after every run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "OmbrixApi/ListTransfer.h"
#include "fuzz_io.h"
#include "protocol/gate_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const fs::path dir = fs::temp_directory_path() / ("ombrix_list_export_fuzz_" + std::to_string(::getpid()));
  fs::create_directories(dir);

  fuzz_io::FedSocket fed(data, size);
  if (!fed.ok()) return 0;
  const int fd = fed.take();
  ombrix::TransferTiming timing;
  timing.recvWaitMs = 200;
  timing.retrySleepMs = 0;
  timing.maxFailures = 1;
  // Parts of three entries, so that splitting is reached with small inputs.
  ombrix::run_list_export(fd, (dir / "list.dat").string(), 3 * protocol::gate::LIST_ENTRY_SIZE, nullptr, timing,
                          [](int, int32_t, int32_t) {});
  ::close(fd);
  for (const auto& entry : fs::directory_iterator(dir)) {
    // Nothing lands beside the list's own files.
    const std::string name = entry.path().filename().string();
    if (name.rfind("list", 0) != 0) __builtin_trap();
    fs::remove(entry.path());
  }
  return 0;
}
