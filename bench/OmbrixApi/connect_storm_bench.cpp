// Gates that connect in at once, as after a restart of the application:
// N gates, each from its own loopback address (one session per address),
// connect and log on. Prints the time until every logon was announced, the
// threads, and the resident memory each idle session costs.
//
//   tests/netns/run-isolated ombrix_api_connect_storm_bench [N...]   (default 100 1000 5000)
//
// Run it in a namespace of its own: OMBRIX_Init may join multicast groups.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "OmbrixApi.h"
#include "bench_gate.h"

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
int g_logons = 0;
int g_ended = 0;

int OMBRIX_CALL on_status(int kind, OMBRIX_HANDLE, const OMBRIX_LOGON_RECORD*) {
  std::lock_guard lock(g_lock);
  (kind == OMBRIX_DEVICE_LOGON ? g_logons : g_ended) += 1;
  g_changed.notify_all();
  return 0;
}

constexpr uint16_t kPort = 7501;

// 127.1.x.y: a distinct source address per gate.
uint32_t source_of(int i) { return 0x7F010000u + static_cast<uint32_t>(i / 250) * 256u + 1u + i % 250; }

void run(int n) {
  {
    std::lock_guard lock(g_lock);
    g_logons = g_ended = 0;
  }
  OMBRIX_Init(kPort, &on_status, nullptr, "127.0.0.1");
  // Let the listener come up before the storm.
  for (int tries = 0; tries < 500; ++tries) {
    int probe = bench_gate::connect_from(0x7F0000FE, kPort);
    if (probe >= 0) {
      ::close(probe);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    std::unique_lock lock(g_lock);
    g_changed.wait_for(lock, std::chrono::seconds(10), [] { return g_ended >= 1; });
    g_logons = g_ended = 0;
  }
  const long rssBefore = bench_gate::proc_status("VmRSS");
  const long threadsBefore = bench_gate::proc_status("Threads");

  const auto start = std::chrono::steady_clock::now();
  std::vector<int> gates;
  gates.reserve(n);
  for (int i = 0; i < n; ++i) {
    int fd = bench_gate::connect_from(source_of(i), kPort);
    if (fd >= 0 && bench_gate::send_logon(fd, static_cast<uint32_t>(i))) gates.push_back(fd);
  }
  bool all;
  {
    std::unique_lock lock(g_lock);
    all = g_changed.wait_for(lock, std::chrono::seconds(120), [&] { return g_logons >= n; });
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long rssAfter = bench_gate::proc_status("VmRSS");
  const long threadsAfter = bench_gate::proc_status("Threads");
  std::printf("%6d gates: %s in %.2f s (%.0f logons/s), threads %ld -> %ld, %.1f KiB resident per idle session\n",
              n, all ? "all logged on" : "NOT all logged on", seconds, n / seconds, threadsBefore,
              threadsAfter, static_cast<double>(rssAfter - rssBefore) / n);
  std::fflush(stdout);
  OMBRIX_UnInit();
  for (int fd : gates) ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench_gate::isolated_or_explain(argv[0])) return 2;
  // Two descriptors per gate (ours and the library's).
  bench_process::raise_file_limit();

  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {100, 1000, 5000};
  std::printf("goal: under 200 KiB resident per idle session\n");
  for (int n : sizes) run(n);
  return 0;
}
