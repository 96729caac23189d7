// Request round trips on one connected-in session (OMBRIX_OpenDoor: a
// 32-byte request answered by a 32-byte reply) beside a raw socket
// ping-pong of the same 32-byte messages against the same minimal gate.
// Prints both rates and their ratio.
//
//   tests/netns/run-isolated ombrix_api_request_roundtrip_bench [seconds per run, default 3]
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "OmbrixApi.h"
#include "bench_gate.h"

namespace {

namespace g = protocol::gate;
using Clock = std::chrono::steady_clock;
// Port the SDK listens on for the gate to connect in; the raw baseline instead listens on a port
// the kernel picks.
constexpr uint16_t kPort = 7502;

// Guards g_session; on_status writes it from the SDK's thread and main reads it after waiting on
// g_changed.
std::mutex g_lock;
std::condition_variable g_changed;
OMBRIX_HANDLE g_session = nullptr;

// Keeps the handle of the latest logon event; any other kind still wakes the waiter but leaves
// g_session unchanged.
int OMBRIX_CALL on_status(int kind, OMBRIX_HANDLE h, const OMBRIX_LOGON_RECORD*) {
  std::lock_guard lock(g_lock);
  if (kind == OMBRIX_DEVICE_LOGON) g_session = h;
  g_changed.notify_all();
  return 0;
}

// Answers every 32-byte message with a 32-byte acknowledgement of the same
// command (payloads, such as the logon answer's, are skipped).
void answer_until_closed(int fd) {
  uint8_t head[g::COMM_HEADER_SIZE];
  platform::RecvRetry rule;
  rule.max_failures = 0;
  for (;;) {
    // Any short read ends the thread, so shutting down the other end is what stops it and lets
    // join return.
    if (platform::recv_exact(fd, head, sizeof head, rule) != static_cast<ssize_t>(sizeof head)) return;
    g::COMM_HEADER_S h = g::decode_comm_header(head);
    // Draining the payload keeps the next header read on a message boundary.
    if (h.length > 0) platform::drain(fd, static_cast<size_t>(h.length), 0, static_cast<size_t>(h.length));
    // Logon messages get no reply; every other command is acknowledged.
    if (h.command == g::CMD_LOGON) continue;
    // The reply echoes the request's command with zero length and a success code.
    const auto reply = g::encode_comm_header(g::make_comm_header(h.command, 0, g::RET_SUCCESS));
    if (platform::send_all(fd, reply.data(), reply.size()) != platform::SendStatus::ok) return;
  }
}

// Calls roundTrip until time runs out or it returns false, then divides the completed count by the
// measured elapsed time, so a run that stops early is rated over its shorter span.
double rate(const std::function<bool()>& roundTrip, int seconds, long* count) {
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  const auto start = Clock::now();
  long n = 0;
  while (Clock::now() < until && roundTrip()) ++n;
  *count = n;
  return n / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench_gate::isolated_or_explain(argv[0])) return 2;
  // A non-numeric argument gives 0 seconds, so each run stops at once.
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 3;

  // Baseline: the raw ping-pong over a loopback connection.
  platform::Endpoint any = platform::make_endpoint_v4(INADDR_LOOPBACK, 0);
  // Port 0 lets the kernel choose, and getsockname reads back the chosen port for the client.
  platform::Socket server = platform::tcp_listen(any.get(), any.length, 1, true);
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(server.fd(), reinterpret_cast<sockaddr*>(&bound), &len);
  int client = bench_gate::connect_from(INADDR_LOOPBACK, ntohs(bound.sin_port));
  // Accepting after connect works because the backlog of 1 holds the pending connection.
  int peer = platform::accept_connection(server.fd(), nullptr, nullptr);
  // Without no-delay, the small replies could be held back and slow every round trip.
  platform::set_no_delay(peer, true);
  std::thread rawGate(answer_until_closed, peer);
  const auto ping = g::encode_comm_header(g::make_comm_header(g::CMD_OPEN_DOOR));
  long rawCount = 0;
  const double raw = rate(
      [&] {
        uint8_t pong[g::COMM_HEADER_SIZE];
        return platform::send_all(client, ping.data(), ping.size()) == platform::SendStatus::ok &&
               platform::recv_exact(client, pong, sizeof pong) == static_cast<ssize_t>(sizeof pong);
      },
      seconds, &rawCount);
  ::shutdown(client, SHUT_RDWR);
  rawGate.join();
  ::close(client);
  ::close(peer);

  // The same gate behind the SDK.
  OMBRIX_Init(kPort, &on_status, nullptr, "127.0.0.1");
  int gate = -1;
  // Up to 500 tries 10 ms apart, about 5 s, for the SDK's listener to come up.
  for (int tries = 0; tries < 500 && gate < 0; ++tries) {
    gate = bench_gate::connect_from(INADDR_LOOPBACK, kPort);
    if (gate < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (gate < 0 || !bench_gate::send_logon(gate, 1)) {
    std::fprintf(stderr, "the gate could not connect in\n");
    return 1;
  }
  std::thread sdkGate(answer_until_closed, gate);
  OMBRIX_HANDLE session;
  {
    std::unique_lock lock(g_lock);
    // The predicate covers both spurious wakeups and a logon callback that fired before the wait
    // began.
    g_changed.wait_for(lock, std::chrono::seconds(10), [] { return g_session != nullptr; });
    session = g_session;
  }
  long sdkCount = 0;
  // A round trip counts only when OpenDoor returns 1; any other result ends the run.
  const double sdk = rate([&] { return OMBRIX_OpenDoor(session, 1) == 1; }, seconds, &sdkCount);
  ::shutdown(gate, SHUT_RDWR);
  sdkGate.join();
  ::close(gate);
  OMBRIX_UnInit();

  std::printf("raw 32-byte ping-pong:   %10.0f round trips/s (%ld)\n", raw, rawCount);
  std::printf("OMBRIX_OpenDoor:         %10.0f round trips/s (%ld)\n", sdk, sdkCount);
  // Prints 0 rather than dividing when the raw rate is zero.
  std::printf("ratio SDK / raw:         %10.2f\n", raw > 0 ? sdk / raw : 0.0);
  return 0;
}
