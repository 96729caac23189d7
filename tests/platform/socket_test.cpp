/*
 * Exercises the platform socket layer over loopback TCP: descriptor ownership in Socket, option
 * setters, connect_with_timeout outcomes, readiness waits, send_all and recv_exact with their
 * retry policies, and drain. Helpers build loopback endpoints and read back the kernel's view of a
 * bound address or an integer option, so each setter is checked against what the kernel reports.
 * TcpPair gives a test a connected client and server built from a listener on a kernel-chosen
 * port. Many cases check errno after a failed call, so the call under test must be the last thing
 * to set it before the assertion.
 */
#include "platform/socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/address.h"

namespace {

using platform::Socket;
using Clock = std::chrono::steady_clock;

// Elapsed whole milliseconds on the steady clock, which wall-clock changes do not move; timing
// checks compare it against lower bounds only.
long ms_since(Clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Port 0 lets the kernel choose any free port at bind time.
platform::Endpoint loopback(uint16_t port = 0) { return platform::make_endpoint_v4(INADDR_LOOPBACK, port); }

// This is how tests learn the port the kernel picked for a port-0 listener. length must start as
// the storage size because getsockname reads it as capacity and overwrites it with the real size;
// the return value is ignored.
platform::Endpoint local_endpoint(int fd) {
  platform::Endpoint e;
  e.length = sizeof e.storage;
  getsockname(fd, e.get(), &e.length);
  return e;
}

// A connected TCP pair over 127.0.0.1.
struct TcpPair {
  Socket client, server;
  // connect completes the handshake into the listen queue before accept_connection runs, so the
  // accept returns at once; the listener is local and closes when the constructor returns, leaving
  // only the two connected ends.
  TcpPair() {
    auto any = loopback();
    Socket listener = platform::tcp_listen(any.get(), any.length, 4, false);
    EXPECT_TRUE(listener.valid());
    auto at = local_endpoint(listener.fd());
    client.reset(platform::make_socket(AF_INET, SOCK_STREAM));
    EXPECT_EQ(platform::connect_with_timeout(client.fd(), at.get(), at.length, 2000), platform::ConnectStatus::ok);
    server.reset(platform::accept_connection(listener.fd(), nullptr, nullptr));
    EXPECT_TRUE(server.valid());
  }
};

// v keeps -1 if getsockopt fails, so a failed read shows up as -1 in the assertions.
int int_option(int fd, int level, int name) {
  int v = -1;
  socklen_t len = sizeof v;
  getsockopt(fd, level, name, &v, &len);
  return v;
}

TEST(Socket, OwnsItsDescriptorAndMovesIt) {
  int raw = platform::make_socket(AF_INET, SOCK_STREAM);
  ASSERT_GE(raw, 0);
  // make_socket is expected to set close-on-exec on what it creates.
  EXPECT_TRUE(fcntl(raw, F_GETFD) & FD_CLOEXEC);
  {
    Socket a(raw);
    // The moved-from a must report invalid so it never closes raw a second time.
    Socket b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.fd(), raw);
    Socket c;
    c = std::move(b);
    EXPECT_EQ(c.fd(), raw);
    // release hands the descriptor back and leaves c empty, so leaving the scope closes nothing.
    EXPECT_EQ(c.release(), raw);
  }
  EXPECT_EQ(fcntl(raw, F_GETFD), 0 | FD_CLOEXEC) << "release() must not close";
  { Socket owner(raw); }
  // A new owner closes raw at scope end; fcntl on a closed descriptor fails with EBADF.
  EXPECT_EQ(fcntl(raw, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(Socket, Ipv6SocketsAreV6Only) {
  Socket s(platform::make_socket(AF_INET6, SOCK_DGRAM));
  ASSERT_TRUE(s.valid());
  EXPECT_EQ(int_option(s.fd(), IPPROTO_IPV6, IPV6_V6ONLY), 1);
}

// The cases pin the rounding: milliseconds round up to whole seconds with a floor of 1, so 5001
// becomes 6, 500 becomes 1, 1500 becomes 2, and 0 or -3 become 1; the probe count is always 10.
TEST(Socket, KeepAliveTimesAreWholeSecondsAtLeastOne) {
  struct Case {
    int idle_ms, interval_ms, idle_s, interval_s;
  } cases[] = {{5000, 1000, 5, 1}, {0, 0, 1, 1}, {500, 1500, 1, 2}, {5001, 999, 6, 1}, {-3, 20000, 1, 20}};
  for (const auto& c : cases) {
    Socket s(platform::make_socket(AF_INET, SOCK_STREAM));
    ASSERT_TRUE(platform::set_keepalive(s.fd(), c.idle_ms, c.interval_ms));
    SCOPED_TRACE(testing::Message() << c.idle_ms << "/" << c.interval_ms);
    EXPECT_EQ(int_option(s.fd(), SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(int_option(s.fd(), IPPROTO_TCP, TCP_KEEPIDLE), c.idle_s);
    EXPECT_EQ(int_option(s.fd(), IPPROTO_TCP, TCP_KEEPINTVL), c.interval_s);
    EXPECT_EQ(int_option(s.fd(), IPPROTO_TCP, TCP_KEEPCNT), 10);
    ASSERT_TRUE(platform::disable_keepalive(s.fd()));
    EXPECT_EQ(int_option(s.fd(), SOL_SOCKET, SO_KEEPALIVE), 0);
  }
}

TEST(Socket, OptionSettersReachTheKernel) {
  Socket s(platform::make_socket(AF_INET, SOCK_STREAM));
  ASSERT_TRUE(platform::set_reuse_address(s.fd(), true));
  EXPECT_EQ(int_option(s.fd(), SOL_SOCKET, SO_REUSEADDR), 1);
  ASSERT_TRUE(platform::set_no_delay(s.fd(), true));
  EXPECT_EQ(int_option(s.fd(), IPPROTO_TCP, TCP_NODELAY), 1);
  ASSERT_TRUE(platform::set_receive_buffer(s.fd(), 32768));
  ASSERT_TRUE(platform::set_send_buffer(s.fd(), 32768));
  EXPECT_GE(int_option(s.fd(), SOL_SOCKET, SO_RCVBUF), 32768);  // Linux doubles it
  EXPECT_GE(int_option(s.fd(), SOL_SOCKET, SO_SNDBUF), 32768);

  // 1500 ms is split into 1 s plus 500000 us in the timeval read back below.
  ASSERT_TRUE(platform::set_receive_timeout(s.fd(), 1500));
  timeval tv{};
  socklen_t len = sizeof tv;
  getsockopt(s.fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, &len);
  EXPECT_EQ(tv.tv_sec, 1);
  EXPECT_EQ(tv.tv_usec, 500000);

  ASSERT_TRUE(platform::set_nonblocking(s.fd(), true));
  EXPECT_TRUE(fcntl(s.fd(), F_GETFL) & O_NONBLOCK);
  ASSERT_TRUE(platform::set_nonblocking(s.fd(), false));
  EXPECT_FALSE(fcntl(s.fd(), F_GETFL) & O_NONBLOCK);

  // errno is cleared first so the EBADF check shows set_no_delay itself failed on the invalid
  // descriptor -1.
  errno = 0;
  EXPECT_FALSE(platform::set_no_delay(-1, true));
  EXPECT_EQ(errno, EBADF);
}

// Four combinations of starting mode and timeout; after a successful connect the descriptor's
// O_NONBLOCK flag must match what the caller set, whatever connect_with_timeout does with it
// meanwhile.
TEST(Connect, SucceedsAndRestoresBlockingMode) {
  auto any = loopback();
  Socket listener = platform::tcp_listen(any.get(), any.length, 4, true);
  ASSERT_TRUE(listener.valid());
  auto at = local_endpoint(listener.fd());
  for (bool start_nonblocking : {false, true}) {
    for (int timeout : {-1, 2000}) {
      Socket c(platform::make_socket(AF_INET, SOCK_STREAM));
      platform::set_nonblocking(c.fd(), start_nonblocking);
      auto status = platform::connect_with_timeout(c.fd(), at.get(), at.length, timeout);
      if (start_nonblocking && timeout < 0) {
        // A caller that chose non-blocking and no wait gets connect()'s own answer.
        EXPECT_TRUE(status == platform::ConnectStatus::ok || status == platform::ConnectStatus::failed_at_once);
        continue;
      }
      EXPECT_EQ(status, platform::ConnectStatus::ok) << timeout;
      EXPECT_EQ((fcntl(c.fd(), F_GETFL) & O_NONBLOCK) != 0, start_nonblocking);
      // Accepting each successful connection keeps the backlog of 4 from filling across
      // iterations; only the skipped non-blocking case can leave one connection queued.
      Socket accepted(platform::accept_connection(listener.fd(), nullptr, nullptr));
      EXPECT_TRUE(accepted.valid());
    }
  }
}

TEST(Connect, RefusedWhenNothingListens) {
  // Take a free port, then let it go so nothing listens there.
  auto any = loopback();
  Socket probe = platform::tcp_listen(any.get(), any.length, 1, false);
  auto at = local_endpoint(probe.fd());
  // Closing the probe frees the port, so a connect there is refused, either straight from connect
  // or after the wait, with errno ECONNREFUSED in both cases.
  probe.close();
  for (int timeout : {-1, 1000}) {
    Socket c(platform::make_socket(AF_INET, SOCK_STREAM));
    auto status = platform::connect_with_timeout(c.fd(), at.get(), at.length, timeout);
    EXPECT_TRUE(status == platform::ConnectStatus::failed_at_once || status == platform::ConnectStatus::failed);
    EXPECT_EQ(errno, ECONNREFUSED);
  }
}

TEST(Connect, TimesOutAgainstAFullAcceptQueue) {
  auto any = loopback();
  // Backlog 0 keeps the accept queue as short as the kernel allows, so only a few connects
  // succeed; 16 attempts leave room to reach the point where SYNs are dropped.
  Socket listener = platform::tcp_listen(any.get(), any.length, 0, false);
  ASSERT_TRUE(listener.valid());
  auto at = local_endpoint(listener.fd());
  // Nobody accepts: once the queue is full the kernel drops further SYNs and
  // the next connect can only time out.
  std::vector<Socket> held;
  bool timed_out = false;
  // Every socket is kept in held so established connections stay queued and keep the queue full;
  // letting them close would free room again.
  for (int i = 0; i < 16 && !timed_out; ++i) {
    Socket c(platform::make_socket(AF_INET, SOCK_STREAM));
    auto start = Clock::now();
    auto status = platform::connect_with_timeout(c.fd(), at.get(), at.length, 300);
    if (status == platform::ConnectStatus::timed_out) {
      timed_out = true;
      EXPECT_EQ(errno, ETIMEDOUT);
      // 290 rather than 300 leaves slack for clock granularity.
      EXPECT_GE(ms_since(start), 290);
      // A timed-out connect must leave the descriptor blocking, as make_socket created it.
      EXPECT_FALSE(fcntl(c.fd(), F_GETFL) & O_NONBLOCK);
    } else {
      ASSERT_EQ(status, platform::ConnectStatus::ok);
    }
    held.push_back(std::move(c));
  }
  EXPECT_TRUE(timed_out);
}

TEST(Wait, ReportsReadinessAndTimeOuts) {
  TcpPair p;
  auto start = Clock::now();
  // Nothing has been sent, so the 50 ms wait returns 0 after about that long; a timeout of 0 polls
  // once and returns at once.
  EXPECT_EQ(platform::wait_readable(p.server.fd(), 50), 0);
  EXPECT_GE(ms_since(start), 45);
  EXPECT_EQ(platform::wait_readable(p.server.fd(), 0), 0);
  // A fresh connection has an empty send buffer, so it is writable immediately.
  EXPECT_EQ(platform::wait_writable(p.client.fd(), 0), 1);

  // The writer runs on its own thread so the unbounded wait (-1) has something to wake it.
  std::thread writer([&] { platform::send_all(p.client.fd(), "x", 1); });
  EXPECT_EQ(platform::wait_readable(p.server.fd(), -1), 1);
  writer.join();

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  close(fds[1]);
  // Both pipe ends are closed, so the wait must report -1 rather than 0 or 1.
  EXPECT_EQ(platform::wait_readable(fds[0], 10), -1) << "closed descriptor";
}

TEST(SendAll, DeliversALargeBufferIntact) {
  // 8 MiB is far larger than the socket buffers, so the sender must block or loop over partial
  // sends while the reader drains.
  std::vector<unsigned char> data(8 << 20);
  // A position-dependent pattern makes any dropped, duplicated or reordered chunk fail the final
  // comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
  // Blocking sends, and writable waits whose non-blocking sends go out in parts.
  for (int writable_wait : {0, 5000}) {
    TcpPair p;
    std::vector<unsigned char> got(data.size());
    // The reader starts before send_all, which would otherwise stall for good once the buffers
    // fill.
    std::thread reader([&] {
      platform::RecvRetry retry;
      retry.wait_ms = 5000;
      EXPECT_EQ(platform::recv_exact(p.server.fd(), got.data(), got.size(), retry), static_cast<ssize_t>(got.size()));
    });
    platform::SendRetry retry;
    retry.writable_wait_ms = writable_wait;
    EXPECT_EQ(platform::send_all(p.client.fd(), data.data(), data.size(), retry), platform::SendStatus::ok);
    reader.join();
    EXPECT_TRUE(got == data) << writable_wait;
  }
}

TEST(SendAll, GivesUpOnAStalledPeer) {
  TcpPair p;
  // Small buffers on both ends and no reader on server mean the 16 MiB send can never finish.
  platform::set_send_buffer(p.client.fd(), 4096);
  platform::set_receive_buffer(p.server.fd(), 4096);
  std::vector<char> block(16 << 20);

  // Would-block sends are retried a bounded number of times, then fail.
  platform::set_nonblocking(p.client.fd(), true);
  platform::SendRetry retry;
  retry.would_block_retries = 3;
  EXPECT_EQ(platform::send_all(p.client.fd(), block.data(), block.size(), retry), platform::SendStatus::failed);
  // errno is the one left by the last would-block send.
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);

  // With a writable wait, a blocking socket reports the time-out instead.
  platform::set_nonblocking(p.client.fd(), false);
  retry.writable_wait_ms = 50;
  // The buffers are still full from the previous call, so the 50 ms writability wait expires.
  EXPECT_EQ(platform::send_all(p.client.fd(), block.data(), block.size(), retry), platform::SendStatus::timed_out);
}

TEST(SendAll, FailsWithoutSignalWhenThePeerIsGone) {
  TcpPair p;
  // The closed server end answers further data with a reset, after which sends fail with EPIPE or
  // ECONNRESET; the process surviving shows no SIGPIPE killed it.
  p.server.close();
  std::vector<char> block(1 << 20);
  platform::SendStatus status = platform::SendStatus::ok;
  // The first sends may still be taken by the kernel; the reset arrives soon.
  for (int i = 0; i < 100 && status == platform::SendStatus::ok; ++i)
    status = platform::send_all(p.client.fd(), block.data(), block.size());
  EXPECT_EQ(status, platform::SendStatus::failed);
  EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
}

TEST(RecvExact, GathersSplitSendsAndReportsAClosedPeer) {
  TcpPair p;
  const char msg[] = "0123456789abcdefghijklmnopqrstu";  // 32 bytes with the terminator
  std::thread writer([&] {
    // The 32 bytes go out as six pieces of 5 and one of 2 with pauses between, so recv_exact must
    // gather several partial reads.
    for (size_t off = 0; off < sizeof msg; off += 5) {
      platform::send_all(p.client.fd(), msg + off, std::min<size_t>(5, sizeof msg - off));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // "tail" stays queued for the second recv_exact below, then the close ends the stream.
    platform::send_all(p.client.fd(), "tail", 4);
    p.client.close();
  });
  char buf[sizeof msg] = {};
  // Exactly sizeof buf bytes are asked for, so none of "tail" is consumed here.
  EXPECT_EQ(platform::recv_exact(p.server.fd(), buf, sizeof buf), static_cast<ssize_t>(sizeof msg));
  EXPECT_EQ(std::memcmp(buf, msg, sizeof msg), 0);
  writer.join();
  // Four bytes arrive, then the peer closes before the rest: that is -1, not 4.
  EXPECT_EQ(platform::recv_exact(p.server.fd(), buf, 10), -1);
  // An invalid descriptor and a null buffer each give -1 without reading.
  EXPECT_EQ(platform::recv_exact(-1, buf, 10), -1);
  EXPECT_EQ(platform::recv_exact(p.server.fd(), nullptr, 10), -1);
}

TEST(RecvExact, RetriesFailingReceivesAtMostTheLimitInARow) {
  TcpPair p;
  platform::send_all(p.client.fd(), "ab", 2);
  char buf[8];

  // Nothing more arrives: exactly max_failures pauses, then what was gathered.
  std::vector<uint32_t> pauses;
  platform::RecvRetry retry;
  retry.wait_ms = 0;
  retry.max_failures = 3;
  retry.retry_sleep_ms = 200;
  // The injected sleep records pauses instead of sleeping, so the test runs at once and can count
  // them.
  retry.sleep = [&](uint32_t ms) { pauses.push_back(ms); };
  // Only "ab" is available of the 4 asked; once the failure limit is reached recv_exact returns
  // the partial count 2, not -1 as for a closed peer.
  EXPECT_EQ(platform::recv_exact(p.server.fd(), buf, 4, retry), 2);
  EXPECT_EQ(pauses, (std::vector<uint32_t>{200, 200, 200}));

  // A byte that arrives during the last allowed pause starts the count again.
  int calls = 0;
  // Every third pause sends one byte: pauses 1 to 3 pass with no data, the byte sent in pause 3 is
  // read and resets the count, then pause 6 sends the second byte, giving 2 bytes after six calls.
  retry.sleep = [&](uint32_t) {
    if (++calls % 3 == 0) platform::send_all(p.client.fd(), "c", 1);
  };
  EXPECT_EQ(platform::recv_exact(p.server.fd(), buf, 2, retry), 2);
  EXPECT_EQ(calls, 6);
}

TEST(RecvExact, StopsWhenAskedWithWhatItHas) {
  TcpPair p;
  platform::send_all(p.client.fd(), "abc", 3);
  int stop[2];
  ASSERT_EQ(pipe2(stop, O_CLOEXEC), 0);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (void)!write(stop[1], "s", 1);
  });
  platform::RecvRetry retry;
  retry.stop_fd = stop[0];  // no wait limit: only the stop can end it
  char buf[16];
  // The stop after about 20 ms ends the unbounded wait, returning the 3 bytes gathered rather than
  // -1.
  EXPECT_EQ(platform::recv_exact(p.server.fd(), buf, sizeof buf, retry), 3);
  stopper.join();
  close(stop[0]);
  close(stop[1]);
}

TEST(Drain, DiscardsWhatArrivesAndStaysBounded) {
  TcpPair p;
  std::vector<char> data(100000, 'z');
  ASSERT_EQ(platform::send_all(p.client.fd(), data.data(), data.size()), platform::SendStatus::ok);
  // The peer stays connected and silent: drain returns after one quiet wait.
  EXPECT_EQ(platform::drain(p.server.fd(), 66560, 200), data.size());

  ASSERT_EQ(platform::send_all(p.client.fd(), data.data(), data.size()), platform::SendStatus::ok);
  // The fourth argument caps the total: drain returns once 5000 bytes are discarded, leaving 95000
  // queued.
  EXPECT_EQ(platform::drain(p.server.fd(), 1023, 200, 5000), 5000u);
  p.client.close();
  // After the close, drain takes the remaining 95000 bytes and stops at end of stream.
  EXPECT_EQ(platform::drain(p.server.fd(), 1023, 200), data.size() - 5000);
}

}  // namespace
