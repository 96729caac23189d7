// What the whole-process benchmarks read about their own process: CPU time,
// resident memory, threads and the descriptor limit, and whether the process
// sits where joining a multicast group is harmless.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/address.h"

namespace bench_process {

// A value from /proc/self/status ("VmRSS" in KiB, "Threads"), -1 if absent.
inline long proc_status(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

// User and system CPU seconds of the whole process so far.
inline double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds the process spends per minute of wall time while the caller
// stays out of its way for `seconds`.
inline double cpu_per_minute(int seconds) {
  const double before = cpu_seconds();
  const auto begin = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return (cpu_seconds() - before) * 60.0 / wall;
}

// Raises the soft descriptor limit to the hard one; returns the limit now in
// force.
inline rlim_t raise_file_limit() {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
  getrlimit(RLIMIT_NOFILE, &files);
  return files.rlim_cur;
}

// OMBRIX_Init and SNET_Startup join the discovery groups, whose membership
// reports leave the machine: true only where loopback is the sole interface
// (tests/netns/run-isolated); otherwise the reason is printed.
inline bool isolated_or_explain(const char* program, const char* starter) {
  if (platform::local_ipv4_addresses(false).empty() && platform::local_ipv6_addresses(false).empty()) return true;
  std::fprintf(stderr, "%s starts %s, which joins multicast groups: run it as\n"
                       "  tests/netns/run-isolated %s ...\n", program, starter, program);
  return false;
}

}  // namespace bench_process
