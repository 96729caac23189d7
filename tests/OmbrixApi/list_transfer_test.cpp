// The logged-on list export loop against a scripted gate on the other end of
// a socket pair: what it writes, what it acknowledges, how it stops.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "OmbrixApi.h"
#include "OmbrixApi/ListTransfer.h"
#include "platform/socket.h"
#include "protocol/gate_wire.h"

namespace {

namespace g = protocol::gate;
namespace fs = std::filesystem;

constexpr size_t kHead = g::REPLY_HEADER_SIZE;
constexpr size_t kBlock = g::TRANSFER_BLOCK_SIZE;

// Builds a reply header, then block A (type and its own length), then block B (entry count in its
// third word), then the data. The announced size feeds both length fields. It may exceed
// data.size(): announcing two entries while sending one makes the gate's message shorter than its
// header says.
std::vector<uint8_t> message(uint32_t type, uint32_t entries, const std::vector<uint8_t>& data,
                             size_t announced) {
  std::vector<uint8_t> m(kHead + 2 * kBlock + data.size());
  g::REPLY_HEADER_S h;
  h.command = g::CMD_LIST_EXPORT;
  h.length = static_cast<uint32_t>(2 * kBlock + announced);
  g::encode_reply_header(h, m.data());
  g::encode_transfer_block({type, static_cast<uint32_t>(kBlock + announced), 0}, m.data() + kHead);
  g::encode_transfer_block({0, 0, entries}, m.data() + kHead + kBlock);
  std::copy(data.begin(), data.end(), m.begin() + kHead + 2 * kBlock);
  return m;
}

std::vector<uint8_t> entries(size_t count) {
  std::vector<uint8_t> out(count * g::LIST_ENTRY_SIZE, 0x33);
  for (size_t i = 0; i < count; ++i) g::mark_list_entry(out.data() + i * g::LIST_ENTRY_SIZE);
  return out;
}

class ListExportLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    // fds_[0] is the exporter's end and is put in nonblocking mode. fds_[1] belongs to the
    // scripted gate thread.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    platform::set_nonblocking(fds_[0], true);
    dir_ = fs::path(::testing::TempDir()) / ("list_export_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Short timings keep the waits inside these tests brief, including the quiet wait after short
    // data.
    timing_.recvWaitMs = 100;
    timing_.retrySleepMs = 10;
    timing_.maxFailures = 3;
  }
  void TearDown() override {
    if (gate_.joinable()) gate_.join();
    ::close(fds_[0]);
    ::close(fds_[1]);
    fs::remove_all(dir_);
  }

  // The gate sends `script` in steps; after each step it reads one
  // acknowledgement when asked to and keeps its status word.
  void play(std::vector<std::pair<std::vector<uint8_t>, bool>> script) {
    // On a failed send or a short acknowledgement the thread returns without shutting down. A
    // complete script ends with SHUT_WR, so the exporter sees end of stream. acks_ is filled on
    // this thread and read only after run() joins it.
    gate_ = std::thread([this, script = std::move(script)] {
      for (const auto& [bytes, wantsAck] : script) {
        if (platform::send_all(fds_[1], bytes.data(), bytes.size()) != platform::SendStatus::ok) return;
        if (!wantsAck) continue;
        // An acknowledgement is one reply header plus one transfer block. Only that block's first
        // word is kept.
        uint8_t ack[kHead + kBlock];
        if (platform::recv_exact(fds_[1], ack, sizeof ack) != static_cast<ssize_t>(sizeof ack)) return;
        acks_.push_back(g::decode_transfer_block(ack + kHead).word0);
      }
      ::shutdown(fds_[1], SHUT_WR);
    });
  }

  std::vector<std::vector<int>> run() {
    std::vector<std::vector<int>> reported;
    // Parts are limited to 3 entries. Every reported message is recorded in order as {message, a,
    // b}.
    ombrix::run_list_export(fds_[0], (dir_ / "all.dat").string(), 3 * g::LIST_ENTRY_SIZE, nullptr, timing_,
                            [&](int m, int32_t a, int32_t b) { reported.push_back({m, a, b}); });
    // Joining here makes acks_ complete before the test compares it.
    gate_.join();
    return reported;
  }

  int fds_[2] = {-1, -1};
  fs::path dir_;
  ombrix::TransferTiming timing_;
  std::thread gate_;
  std::vector<uint32_t> acks_;
};

TEST_F(ListExportLoop, StoresEachPayloadWholeAndSplitsAtTheLimit) {
  // Trace with a 3-entry limit: 2 entries go to part 1, and the next 2 would make 4, so they open
  // part 2. The final 1 brings part 2 to 3, which still fits. Progress reports the announced total
  // of 5 against running counts of 2, 4 and 5. The start and each data message are acknowledged
  // with 7, and the end is not acknowledged.
  play({{message(g::TRANSFER_START, 5, {}, 0), true},
        {message(g::TRANSFER_DATA, 2, entries(2), 2 * g::LIST_ENTRY_SIZE), true},
        {message(g::TRANSFER_DATA, 2, entries(2), 2 * g::LIST_ENTRY_SIZE), true},
        {message(g::TRANSFER_DATA, 1, entries(1), g::LIST_ENTRY_SIZE), true},
        {message(g::TRANSFER_END, 0, {}, 0), false}});
  EXPECT_EQ(run(), (std::vector<std::vector<int>>{{OMBRIX_MSG_EXPORT_PROGRESS, 5, 2},
                                                  {OMBRIX_MSG_EXPORT_PROGRESS, 5, 4},
                                                  {OMBRIX_MSG_EXPORT_PROGRESS, 5, 5},
                                                  {OMBRIX_MSG_TRANSFER_DONE, 0, 0}}));
  EXPECT_EQ(acks_, (std::vector<uint32_t>{7, 7, 7, 7}));
  EXPECT_EQ(fs::file_size(dir_ / "all_1.dat"), 2 * g::LIST_ENTRY_SIZE);
  EXPECT_EQ(fs::file_size(dir_ / "all_2.dat"), 3 * g::LIST_ENTRY_SIZE);
  std::vector<uint8_t> raw(g::ListIndex::SIZE);
  FILE* f = std::fopen((dir_ / "all.fir").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fread(raw.data(), 1, raw.size(), f), raw.size());
  std::fclose(f);
  const auto index = g::decode_record<g::ListIndex>(raw.data());
  EXPECT_EQ(index.parts(), 2u);
  EXPECT_EQ(index.total(), 5u);
}

TEST_F(ListExportLoop, ShortDataIsAcknowledgedAsShortAndNotWritten) {
  // The data announces two entries but only one arrives before the gate
  // goes quiet; the next message is read afresh.
  auto shortData = message(g::TRANSFER_DATA, 2, entries(1), 2 * g::LIST_ENTRY_SIZE);
  play({{message(g::TRANSFER_START, 2, {}, 0), true},
        {shortData, true},
        {message(g::TRANSFER_END, 0, {}, 0), false}});
  const auto reported = run();
  // The short message is acknowledged with 8 instead of 7.
  EXPECT_EQ(acks_, (std::vector<uint32_t>{7, 8}));
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.front(), (std::vector<int>{OMBRIX_MSG_EXPORT_PROGRESS, 2, 2}));
  // The part file exists but stays empty, because an incomplete payload is not written.
  EXPECT_EQ(fs::file_size(dir_ / "all_1.dat"), 0u);
}

TEST_F(ListExportLoop, BrokenFramingEndsWithItsMessage) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::vector<int>> reported;
  };
  auto wrongMark = message(g::TRANSFER_START, 1, {}, 0);
  // Overwrites the first header word, so the header fails its mark check.
  g::store_u32(wrongMark.data(), 0x12345678);
  auto cutBlockA = message(g::TRANSFER_START, 1, {}, 0);
  // The header arrives whole, but only 10 bytes of block A follow.
  cutBlockA.resize(kHead + 10);
  auto tinyLength = message(g::TRANSFER_DATA, 1, {}, 0);
  g::store_u32(tinyLength.data() + kHead + 4, 8);  // shorter than block B itself
  Case cases[] = {
      {"wrong mark", wrongMark, {{OMBRIX_MSG_TRANSFER_HEADER_FAILED, 0, 0}}},
      {"cut header", std::vector<uint8_t>(20, 0), {{OMBRIX_MSG_TRANSFER_HEADER_FAILED, 0, 0}}},
      {"cut block A", cutBlockA, {{OMBRIX_MSG_TRANSFER_BLOCK_FAILED, 0, 0}}},
      {"impossible length", tinyLength, {{OMBRIX_MSG_TRANSFER_BLOCK_FAILED, 0, 0}}},
      {"unknown type", message(9, 0, {}, 0), {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh socket pair and folder for each case. TearDown only joins the gate thread if run()
    // has not already done so.
    TearDown();
    SetUp();
    play({{c.bytes, false}});
    EXPECT_EQ(run(), c.reported);
  }
}

TEST_F(ListExportLoop, AFileThatCannotBeWrittenEndsTheExportWith108) {
  // A folder in the place of part 1 makes opening the part fail as soon as the start message
  // arrives. That ends the export with a single report and no acknowledgement.
  fs::create_directories(dir_ / "all_1.dat");  // a folder where the part should go
  play({{message(g::TRANSFER_START, 1, {}, 0), false}});
  EXPECT_EQ(run(), (std::vector<std::vector<int>>{{OMBRIX_MSG_FILE_OPEN_FAILED, 0, 0}}));
}

}  // namespace
