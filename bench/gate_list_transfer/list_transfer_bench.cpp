// Export and import of a person list of 600 MiB (or the MiB given as the
// first argument) through libOmbrixApi.so over loopback, against a bare gate
// that streams and swallows list data without keeping it, so the figures
// measure the library. The baseline is a raw loopback transfer of the same
// bytes in the same message sizes; the ratio is the library's throughput
// over it (goal: at least 0.8). The list files go to the folder given as the
// second argument, by default /dev/shm where there is one: on a disk the
// disk's own write speed is the ceiling, and the plain write of the same
// bytes to that folder is printed beside the rest to show it.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OmbrixApi.h"
#include "platform/address.h"
#include "platform/socket.h"
#include "protocol/gate_wire.h"

namespace {

namespace g = protocol::gate;
using Clock = std::chrono::steady_clock;

// Each data message carries 100 entries; the raw transfer and the file write use the same piece
// size of 100 entries' bytes.
constexpr size_t kPerMessage = 100;  // entries per data message, as gates send them
constexpr size_t kHead = g::REPLY_HEADER_SIZE;
constexpr size_t kBlock = g::TRANSFER_BLOCK_SIZE;

// Succeeds only when every byte went out, waiting up to 30 s for the socket to become writable.
bool send_all(int fd, const void* p, size_t n) {
  platform::SendRetry rule;
  rule.writable_wait_ms = 30000;
  return platform::send_all(fd, p, n, rule) == platform::SendStatus::ok;
}

// True only when exactly n bytes arrived; the receive waits up to 30 s and tolerates no failures.
bool recv_all(int fd, void* p, size_t n) {
  platform::RecvRetry rule;
  rule.wait_ms = 30000;
  rule.max_failures = 0;
  return platform::recv_exact(fd, p, n, rule) == static_cast<ssize_t>(n);
}

std::vector<uint8_t> reply_head(uint32_t command, uint32_t length) {
  g::REPLY_HEADER_S h;
  h.command = command;
  h.length = length;
  const auto b = g::encode_reply_header(h);
  return {b.begin(), b.end()};
}

// Builds the header and two transfer blocks of a list message. The header length counts both
// blocks plus dataLength, but the vector holds only header and blocks, so the caller sends the
// dataLength payload bytes right after it. For 100 entries, dataLength is 100 × LIST_ENTRY_SIZE,
// the first block carries the type and kBlock + dataLength, and the second block carries the entry
// count.
std::vector<uint8_t> message(uint32_t type, uint32_t entries, size_t dataLength) {
  auto m = reply_head(g::CMD_LIST_EXPORT, static_cast<uint32_t>(2 * kBlock + dataLength));
  m.resize(kHead + 2 * kBlock);
  g::encode_transfer_block({type, static_cast<uint32_t>(kBlock + dataLength), 0}, m.data() + kHead);
  g::encode_transfer_block({0, 0, entries}, m.data() + kHead + kBlock);
  return m;
}

// A gate that knows only list transfers.
class BareGate {
 public:
  // The payload of 100 marked entries is built once and sent as every full data message, so the
  // gate stores no list.
  explicit BareGate(size_t entries) : entries_(entries), payload_(kPerMessage * g::LIST_ENTRY_SIZE, 0x5A) {
    for (size_t i = 0; i < kPerMessage; ++i) g::mark_list_entry(payload_.data() + i * g::LIST_ENTRY_SIZE);
    platform::Endpoint at = platform::make_endpoint_v4(INADDR_LOOPBACK, 0);
    // Binding port 0 lets the kernel choose the port that port() reports.
    listener_ = platform::tcp_listen(at.get(), at.length, 8, true);
    platform::Endpoint bound;
    bound.length = sizeof bound.storage;
    ::getsockname(listener_.fd(), bound.get(), &bound.length);
    port_ = bound.port();
    // The serving thread starts only after port_ is set.
    thread_ = std::thread([this] { serve(); });
  }
  // The shutdown makes accept_connection fail, which ends serve(), so the join can return.
  ~BareGate() {
    ::shutdown(listener_.fd(), SHUT_RDWR);
    thread_.join();
  }
  uint16_t port() const { return port_; }

 private:
  void serve() {
    for (;;) {
      // Each accepted connection handles at most one transfer and is closed when c goes out of
      // scope at the end of the iteration; a command other than export or import is closed without
      // a reply.
      platform::Socket c(platform::accept_connection(listener_.fd(), nullptr, nullptr));
      if (!c) return;
      uint8_t request[g::REQUEST_HEADER_SIZE];
      if (!recv_all(c.fd(), request, sizeof request)) continue;  // the logon's test connection
      const uint32_t command = g::decode_request_header(request).command;
      if (command == g::CMD_LIST_EXPORT) stream(c.fd());
      if (command == g::CMD_LIST_IMPORT) swallow(c.fd());
    }
  }
  // Sends the opening reply head, a start message with the total entry count, then data messages
  // of up to 100 entries, each waiting for a kHead + kBlock acknowledgement. The end message is
  // not acknowledged. For 250 entries the data messages carry 100, 100 and 50 entries.
  void stream(int fd) {
    uint8_t ack[kHead + kBlock];
    auto step = [&](const std::vector<uint8_t>& head, const uint8_t* data, size_t n, bool acked) {
      return send_all(fd, head.data(), head.size()) && (n == 0 || send_all(fd, data, n)) &&
             (!acked || recv_all(fd, ack, sizeof ack));
    };
    if (!send_all(fd, reply_head(g::CMD_LIST_EXPORT, 0).data(), kHead)) return;
    if (!step(message(g::TRANSFER_START, static_cast<uint32_t>(entries_), 0), nullptr, 0, true)) return;
    for (size_t sent = 0; sent < entries_; sent += kPerMessage) {
      const size_t n = std::min(kPerMessage, entries_ - sent);
      const size_t bytes = n * g::LIST_ENTRY_SIZE;
      if (!step(message(g::TRANSFER_DATA, static_cast<uint32_t>(n), bytes), payload_.data(), bytes, true)) return;
    }
    step(message(g::TRANSFER_END, 0, 0), nullptr, 0, false);
    uint8_t sink[64];
    // Reads until the peer closes or fails, so this side closes only after the client has read the
    // end message.
    while (platform::recv_some(fd, sink, sizeof sink) > 0) {
    }
  }
  // Acknowledges the import, then for each message reads the header, both blocks and the number of
  // data bytes given by the second block's word4, and discards them. Each message is answered with
  // its own type and a go-ahead. The loop ends when the client stops sending whole headers.
  void swallow(int fd) {
    if (!send_all(fd, reply_head(g::CMD_LIST_IMPORT, 0).data(), kHead)) return;
    std::vector<uint8_t> data;
    uint8_t head[kHead + 2 * kBlock];
    while (recv_all(fd, head, sizeof head)) {
      const auto a = g::decode_transfer_block(head + kHead);
      const size_t n = g::decode_transfer_block(head + kHead + kBlock).word4;
      // The buffer is reused, so it only grows to the largest message.
      data.resize(n);
      if (n > 0 && !recv_all(fd, data.data(), n)) return;
      auto answer = reply_head(g::CMD_LIST_IMPORT, 2 * kBlock);
      answer.resize(kHead + 2 * kBlock);
      g::encode_transfer_block({a.word0, kBlock, 0}, answer.data() + kHead);
      g::encode_transfer_block({g::TRANSFER_GO_AHEAD, 0, 0xFFFFFFFF}, answer.data() + kHead + kBlock);
      if (!send_all(fd, answer.data(), answer.size())) return;
    }
  }

  const size_t entries_;
  std::vector<uint8_t> payload_;
  platform::Socket listener_;
  uint16_t port_ = 0;
  std::thread thread_;
};

std::mutex endMutex;
std::condition_variable endChanged;
// -1 means no end reported yet; any other value is the last message that was not progress.
int endMessage = -1;

void OMBRIX_CALL on_file_message(OMBRIX_HANDLE, int message, int32_t, int32_t) {
  // Progress reports are ignored, so the first other message is taken as the end of the transfer.
  if (message == OMBRIX_MSG_EXPORT_PROGRESS || message == OMBRIX_MSG_IMPORT_PROGRESS) return;
  std::lock_guard lock(endMutex);
  endMessage = message;
  endChanged.notify_all();
}

// Seconds from start() until the transfer reported its end, or -1.
template <class Start>
double timed_transfer(Start&& start) {
  {
    std::lock_guard lock(endMutex);
    // Resetting before start keeps an end left over from the previous transfer from satisfying the
    // wait.
    endMessage = -1;
  }
  const auto t0 = Clock::now();
  // The library calls report success as 1; any other result counts as a failed start.
  if (start() != 1) return -1;
  std::unique_lock lock(endMutex);
  // The wait is capped at 10 minutes and returns -1 on timeout.
  if (!endChanged.wait_for(lock, std::chrono::minutes(10), [] { return endMessage >= 0; })) return -1;
  // Any end message other than transfer-done counts as failure.
  if (endMessage != OMBRIX_MSG_TRANSFER_DONE) return -1;
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The same bytes in the same message sizes over a plain loopback connection.
double raw_transfer(size_t bytes) {
  platform::Endpoint at = platform::make_endpoint_v4(INADDR_LOOPBACK, 0);
  platform::Socket listener = platform::tcp_listen(at.get(), at.length, 1, true);
  platform::Endpoint bound;
  bound.length = sizeof bound.storage;
  ::getsockname(listener.fd(), bound.get(), &bound.length);
  platform::Socket out(platform::make_socket(AF_INET, SOCK_STREAM));
  // connect can finish on this one thread before accept, because the listen backlog holds the
  // pending connection.
  platform::connect_with_timeout(out.fd(), bound.get(), bound.length, 5000);
  platform::Socket in(platform::accept_connection(listener.fd(), nullptr, nullptr));
  const std::vector<uint8_t> chunk(kPerMessage * g::LIST_ENTRY_SIZE, 0x5A);
  const auto t0 = Clock::now();
  // Sending runs on its own thread, so both sides move together; one thread doing both would stall
  // once the socket buffers filled.
  std::thread sender([&] {
    for (size_t sent = 0; sent < bytes; sent += chunk.size())
      send_all(out.fd(), chunk.data(), std::min(chunk.size(), bytes - sent));
  });
  std::vector<uint8_t> sink(chunk.size());
  // The last piece is shorter when bytes is not a multiple of the chunk size.
  for (size_t got = 0; got < bytes;) {
    const size_t n = std::min(sink.size(), bytes - got);
    if (!recv_all(in.fd(), sink.data(), n)) break;
    got += n;
  }
  sender.join();
  // The time includes waiting for the sender to finish.
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The same bytes written to a file in `dir`, in the same pieces.
double file_write(const std::filesystem::path& dir, size_t bytes) {
  const std::vector<uint8_t> chunk(kPerMessage * g::LIST_ENTRY_SIZE, 0x5A);
  const auto path = dir / "plain.bin";
  // The time covers opening, writing and closing the file, but not removing it.
  const auto t0 = Clock::now();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return -1;
  for (size_t done = 0; done < bytes; done += chunk.size())
    std::fwrite(chunk.data(), 1, std::min(chunk.size(), bytes - done), f);
  std::fclose(f);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  std::filesystem::remove(path);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 600;
  // Only whole entries are sent, so bytes can be slightly below the requested MiB, and the printed
  // sizes use this rounded figure.
  const size_t entries = (mib << 20) / g::LIST_ENTRY_SIZE;
  const size_t bytes = entries * g::LIST_ENTRY_SIZE;
  const double mb = static_cast<double>(bytes) / (1 << 20);
  namespace fs = std::filesystem;
  const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::exists("/dev/shm") ? fs::path("/dev/shm")
                                                                              : fs::temp_directory_path();
  // The process id keeps concurrent runs from sharing list files.
  const fs::path dir = base / ("ombrix_list_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "list.dat").string();

  BareGate gate(entries);
  // The callback is registered before any transfer, so no end message is missed.
  OMBRIX_FileMsgCallback(&on_file_message);
  OMBRIX_HANDLE h = nullptr;
  if (OMBRIX_LogonServer("127.0.0.1", gate.port(), "admin", "admin", &h) != 1) {
    std::fprintf(stderr, "logon failed\n");
    return 1;
  }
  const double exportSeconds = timed_transfer([&] { return OMBRIX_PersonListExport(h, path.c_str()); });
  // The worker reports its end just before it is gone.
  double importSeconds = -1;
  // Up to 100 tries 10 ms apart, about one second, for the import to start after the export's
  // worker is gone.
  for (int i = 0; i < 100 && importSeconds < 0; ++i) {
    importSeconds = timed_transfer([&] { return OMBRIX_PersonListImport(h, path.c_str()); });
    if (importSeconds < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The baseline runs after both library transfers, so it does not compete with them.
  const double rawSeconds = raw_transfer(bytes);
  const double writeSeconds = file_write(dir, bytes);
  OMBRIX_LogoffServer(h);
  fs::remove_all(dir);

  std::printf("list of %zu entries, %.1f MiB, in messages of %zu entries\n", entries, mb, kPerMessage);
  std::printf("list files in %s\n", base.c_str());
  std::printf("raw loopback transfer   %8.1f MiB/s\n", mb / rawSeconds);
  std::printf("plain file write        %8.1f MiB/s\n", mb / writeSeconds);
  // The ratio is rawSeconds / exportSeconds: for example, raw 2.0 s and export 2.5 s give 0.80,
  // the library at 80 % of raw throughput.
  if (exportSeconds > 0)
    std::printf("export to part files    %8.1f MiB/s  ratio %.2f\n", mb / exportSeconds, rawSeconds / exportSeconds);
  else
    std::printf("export failed\n");
  if (importSeconds > 0)
    std::printf("import from part files  %8.1f MiB/s  ratio %.2f\n", mb / importSeconds, rawSeconds / importSeconds);
  else
    std::printf("import failed\n");
  // The exit status is 0 only when both transfers finished.
  return exportSeconds > 0 && importSeconds > 0 ? 0 : 1;
}
