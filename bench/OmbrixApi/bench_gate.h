// What the gate SDK benchmarks share: a bare-bones gate that speaks just
// enough of the wire to log on and answer requests, so that the figures
// measure the library and not a simulator.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/common/process_figures.h"
#include "platform/address.h"
#include "platform/socket.h"
#include "protocol/gate_wire.h"

namespace bench_gate {

namespace g = protocol::gate;

inline bool isolated_or_explain(const char* program) {
  return bench_process::isolated_or_explain(program, "OMBRIX_Init");
}
using bench_process::proc_status;

// A connected socket to 127.0.0.1:port from `source` (host order), or -1.
inline int connect_from(uint32_t source, uint16_t port) {
  platform::Socket s(platform::make_socket(AF_INET, SOCK_STREAM));
  platform::Endpoint from = platform::make_endpoint_v4(source, 0);
  platform::Endpoint to = platform::make_endpoint_v4(INADDR_LOOPBACK, port);
  if (!s || ::bind(s.fd(), from.get(), from.length) != 0) return -1;
  if (platform::connect_with_timeout(s.fd(), to.get(), to.length, 10000) != platform::ConnectStatus::ok)
    return -1;
  platform::set_no_delay(s.fd(), true);
  return s.release();
}

inline bool send_logon(int fd, uint32_t id) {
  g::LogonRecord logon;
  logon.set_text(g::LogonRecord::TEXT0, "BENCH-" + std::to_string(id));
  uint8_t bytes[g::COMM_HEADER_SIZE + g::LogonRecord::SIZE];
  g::encode_comm_header(g::make_comm_header(g::CMD_LOGON, g::LogonRecord::SIZE), bytes);
  logon.encode(bytes + g::COMM_HEADER_SIZE);
  return platform::send_all(fd, bytes, sizeof bytes) == platform::SendStatus::ok;
}

}  // namespace bench_gate
