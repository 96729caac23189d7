// Firmware upgrade end to end, over both kinds of session: the file reaches
// the gate whole, progress and the outcome reach the application, and one
// upgrade runs at a time.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devsim/gate/gate_io.h"
#include "gate_sdk_fixture.h"

using namespace gate_sdk_test;
using devsim::gate::GateReply;
using devsim::gate::GateRequest;
namespace fs = std::filesystem;

namespace {

// Chunk size 0x500000 is 5,242,880 bytes. The firmware is 5,366,337 bytes, so progress reports
// 5,242,880 and then 5,366,337.
constexpr size_t kChunk = 0x500000;
// Two chunks: the 5 MiB one and the rest.
constexpr size_t kFirmwareSize = kChunk + 123457;

class OmbrixApiUpgrade : public GateSdkTest {
 protected:
  void SetUp() override {
    GateSdkTest::SetUp();
    // The process id in the name keeps concurrent test processes from sharing a file.
    path_ = fs::path(::testing::TempDir()) / ("firmware_" + std::to_string(::getpid()) + ".bin");
    firmware_.resize(kFirmwareSize);
    // The bytes vary with position, so a lost or misplaced chunk changes the FNV hash that the
    // gate records.
    for (size_t i = 0; i < firmware_.size(); ++i) firmware_[i] = static_cast<uint8_t>(i * 7 + (i >> 11));
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(firmware_.data()), static_cast<std::streamsize>(firmware_.size()));
  }
  void TearDown() override {
    GateSdkTest::TearDown();
    fs::remove(path_);
  }

  // Waits up to 20 s for the first message that is not progress, then returns a copy of all
  // messages. Each message is a vector whose first int is its kind.
  std::vector<std::vector<int>> wait_outcome() {
    recorder().wait([] {
      for (auto& m : recorder().messages_)
        if (m[0] != OMBRIX_MSG_UPGRADE_PROGRESS && m[0] != OMBRIX_MSG_UPGRADE_PROGRESS_LOGON) return true;
      return false;
    }, 20000);
    return recorder().locked([] { return recorder().messages_; });
  }

  fs::path path_;
  std::vector<uint8_t> firmware_;
};

// An answer with send set and the given result code.
GateReply answer(uint16_t result) {
  GateReply r;
  r.send = true;
  r.result = result;
  return r;
}

}  // namespace

TEST_F(OmbrixApiUpgrade, ConnectedInUpgradeSendsTheFileWholeOnceAtATime) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  ASSERT_EQ(OMBRIX_FileUpGrade(h, 0, path_.c_str()), 1);
  // A second upgrade while the first runs is refused with 502.
  EXPECT_EQ(OMBRIX_FileUpGrade(h, 0, path_.c_str()), 502);
  const int32_t size = static_cast<int32_t>(kFirmwareSize);
  EXPECT_EQ(wait_outcome(), (std::vector<std::vector<int>>{{OMBRIX_MSG_UPGRADE_PROGRESS, size, int32_t(kChunk)},
                                                           {OMBRIX_MSG_UPGRADE_PROGRESS, size, size},
                                                           {OMBRIX_MSG_TRANSFER_DONE, 0, 0}}));
  // The upgrade header announces the whole file size, and the gate stores exactly one firmware
  // with the same hash.
  const auto header = gate.wait_message(g::CMD_UPGRADE, 2000);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->header.length, size);
  ASSERT_EQ(gate.store().firmware().size(), 1u);
  EXPECT_EQ(gate.store().firmware()[0].bytes, kFirmwareSize);
  EXPECT_EQ(gate.store().firmware()[0].fnv, devsim::gate::fnv1a(firmware_));
  EXPECT_TRUE(gate.wait_message(g::CMD_UPGRADE_END, 2000));

  // Once it has ended another may start; a gate that refuses it says 100.
  recorder().clear();
  // Here the gate refuses at the end of the transfer, and that is still reported as
  // TRANSFER_HEADER_FAILED.
  gate.set_responder(g::CMD_UPGRADE_END, [](const GateRequest&) { return answer(g::RET_ERROR); });
  ASSERT_EQ(OMBRIX_FileUpGrade(h, 0, path_.c_str()), 1);
  EXPECT_EQ(wait_outcome().back(), (std::vector<int>{OMBRIX_MSG_TRANSFER_HEADER_FAILED, 0, 0}));
}

TEST_F(OmbrixApiUpgrade, LoggedOnUpgradeReportsEachChunkAndTheGatesVerdict) {
  GateDevice gate;
  ASSERT_TRUE(gate.serve());
  OMBRIX_HANDLE h = nullptr;
  ASSERT_EQ(OMBRIX_LogonServer("127.0.0.1", gate.serve_port(), "admin", "admin", &h), 1);
  ASSERT_EQ(OMBRIX_FileUpGrade(h, 0, path_.c_str()), 1);
  EXPECT_EQ(OMBRIX_FileUpGrade(h, 0, path_.c_str()), 502);
  const int32_t size = static_cast<int32_t>(kFirmwareSize);
  // Over a logged-on session, progress comes as the LOGON kind of message.
  EXPECT_EQ(wait_outcome(), (std::vector<std::vector<int>>{{OMBRIX_MSG_UPGRADE_PROGRESS_LOGON, size, int32_t(kChunk)},
                                                           {OMBRIX_MSG_UPGRADE_PROGRESS_LOGON, size, size},
                                                           {OMBRIX_MSG_TRANSFER_DONE, 0, 0}}));
  const auto request = gate.wait_request(g::CMD_UPGRADE, 2000);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->header.length, kFirmwareSize);
  ASSERT_EQ(gate.store().firmware().size(), 1u);
  EXPECT_EQ(gate.store().firmware()[0].fnv, devsim::gate::fnv1a(firmware_));

  recorder().clear();
  // Here the refusal comes on CMD_UPGRADE itself rather than on its end, with the same reported
  // outcome.
  gate.set_responder(g::CMD_UPGRADE, [](const GateRequest&) { return answer(g::RET_ERROR); });
  ASSERT_EQ(OMBRIX_FileUpGrade(h, 0, path_.c_str()), 1);
  EXPECT_EQ(wait_outcome().back(), (std::vector<int>{OMBRIX_MSG_TRANSFER_HEADER_FAILED, 0, 0}));
  OMBRIX_LogoffServer(h);
}

TEST_F(OmbrixApiUpgrade, FilesThatCannotBeUsedAreReported) {
  OMBRIX_HANDLE connected = nullptr;
  connect_gate(&connected);
  GateDevice gate;
  ASSERT_TRUE(gate.serve());
  OMBRIX_HANDLE logged = nullptr;
  ASSERT_EQ(OMBRIX_LogonServer("127.0.0.1", gate.serve_port(), "admin", "admin", &logged), 1);
  for (OMBRIX_HANDLE h : {connected, logged}) {
    recorder().clear();
    // A missing file is accepted with 1, and the failure arrives afterwards as FILE_OPEN_FAILED.
    ASSERT_EQ(OMBRIX_FileUpGrade(h, 0, (path_.string() + ".missing").c_str()), 1);
    EXPECT_EQ(wait_outcome(), (std::vector<std::vector<int>>{{OMBRIX_MSG_FILE_OPEN_FAILED, 0, 0}}));
    // A 255-character name, a null path and an unknown handle are refused at once with 2.
    EXPECT_EQ(OMBRIX_FileUpGrade(h, 0, std::string(255, 'f').c_str()), 2);
    EXPECT_EQ(OMBRIX_FileUpGrade(h, 0, nullptr), 2);
  }
  EXPECT_EQ(OMBRIX_FileUpGrade(reinterpret_cast<OMBRIX_HANDLE>(0x1234), 0, path_.c_str()), 2);
  // None of the refused upgrades leaves firmware on the logged-on gate.
  EXPECT_TRUE(gate.store().firmware().empty());
  OMBRIX_LogoffServer(logged);
}
