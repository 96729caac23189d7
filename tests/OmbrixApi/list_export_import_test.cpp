// Person lists moved as files end to end: exported from a simulated gate
// into an index and part files, and imported from them into another gate.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gate_sdk_fixture.h"

using namespace gate_sdk_test;
using devsim::gate::GateReply;
using devsim::gate::GateRequest;
namespace fs = std::filesystem;

namespace {

// 250 entries at 100 per message arrive as payloads of 100, 100 and 50, which is why the first
// test expects exactly three part messages whose last field counts 1, 2, 3.
constexpr size_t kEntries = 250;
constexpr size_t kPerMessage = 100;

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector.
std::vector<uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A short or missing index is reported as a test failure and gives a default ListIndex, so the
// short buffer is never decoded.
g::ListIndex index_at(const fs::path& p) {
  const auto raw = read_all(p);
  EXPECT_EQ(raw.size(), g::ListIndex::SIZE);
  return raw.size() == g::ListIndex::SIZE ? g::decode_record<g::ListIndex>(raw.data()) : g::ListIndex{};
}

class OmbrixApiListFiles : public GateSdkTest {
 protected:
  // The directory is per process and emptied first, so files left by an earlier run cannot satisfy
  // the existence checks.
  void SetUp() override {
    GateSdkTest::SetUp();
    dir_ = fs::path(::testing::TempDir()) / ("lists_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Also drops the part limit, so a test that set it does not change how later tests split their
  // exports.
  void TearDown() override {
    GateSdkTest::TearDown();
    fs::remove_all(dir_);
    ::unsetenv("OMBRIX_LIST_PART_LIMIT");
  }

  // The gate sends 100 entries per export message and waits 100 ms between parts, so progress and
  // part messages are seen one by one.
  static GateDeviceConfig seeded_config() {
    GateDeviceConfig c = gate_config();
    c.export_entries_per_message = kPerMessage;
    c.export_part_delay_ms = 100;
    return c;
  }

  // A gate served for logged-on requests, and its handle.
  OMBRIX_HANDLE logon(GateDevice& gate) {
    // The gate must be serving before OMBRIX_LogonServer can reach its serve port; a return of 1
    // is the success these tests expect.
    EXPECT_TRUE(gate.serve());
    OMBRIX_HANDLE h = nullptr;
    EXPECT_EQ(OMBRIX_LogonServer("127.0.0.1", gate.serve_port(), "admin", "admin", &h), 1);
    return h;
  }

  // Starts an import once the session's previous worker has ended: a
  // worker reports its end just before it is gone.
  int import_list(OMBRIX_HANDLE h, const std::string& path) {
    // OMBRIX_PersonListImport returns 0 while the previous worker still runs; this retries every
    // 10 ms, up to 200 tries (about 2 s).
    int started = 0;
    for (int i = 0; i < 200 && started == 0; ++i) {
      started = OMBRIX_PersonListImport(h, path.c_str());
      if (started == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return started;
  }

  // Waits for a file message that ends a transfer, and returns all seen.
  std::vector<std::vector<int>> wait_end() {
    // Progress and part messages keep waiting; any other message ends the transfer. Waits up to 20
    // s, and returns whatever was seen even if the wait timed out.
    recorder().wait([] {
      for (auto& m : recorder().messages_)
        if (m[0] != OMBRIX_MSG_EXPORT_PROGRESS && m[0] != OMBRIX_MSG_IMPORT_PROGRESS &&
            m[0] != OMBRIX_MSG_EXPORT_PART)
          return true;
      return false;
    }, 20000);
    return recorder().locked([] { return recorder().messages_; });
  }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

}  // namespace

TEST_F(OmbrixApiListFiles, ConnectedInExportWritesEveryPartToTheFile) {
  OMBRIX_HANDLE h = nullptr;
  // Connected through connect_gate, so this session is the gate's own connection rather than a
  // logged-on one.
  GateDevice& gate = connect_gate(&h, seeded_config());
  gate.store().clear_persons();
  gate.store().seed_persons(kEntries, 2000);
  ASSERT_EQ(OMBRIX_PersonListExport(h, at("gate.lst").c_str()), 1);
  ASSERT_TRUE(recorder().wait([] { return recorder().messages_.size() == 3; }, 10000));
  EXPECT_EQ(recorder().locked([] { return recorder().messages_; }),
            (std::vector<std::vector<int>>{{66, 3, 1}, {66, 3, 2}, {66, 3, 3}}));
  // In this mode every part goes into the one named file: 250 entries of LIST_ENTRY_SIZE bytes
  // each.
  EXPECT_EQ(fs::file_size(at("gate.lst")), kEntries * g::LIST_ENTRY_SIZE);

  // A gate that refuses the export leaves no file behind.
  gate.set_responder(g::CMD_LIST_EXPORT_DATA, [](const GateRequest&) {
    GateReply r;
    r.send = true;
    r.result = g::RET_ERROR;
    return r;
  });
  // A refused export returns 2 and no output file is created.
  EXPECT_EQ(OMBRIX_PersonListExport(h, at("refused.lst").c_str()), 2);
  EXPECT_FALSE(fs::exists(at("refused.lst")));
  // A 255-character path is rejected up front with 2.
  EXPECT_EQ(OMBRIX_PersonListExport(h, std::string(255, 'x').c_str()), 2);
}

TEST_F(OmbrixApiListFiles, LoggedOnExportSplitsAtThePartLimitAndImportsBack) {
  // Parts of at most 150 entries: the 100-entry payloads give parts of 100
  // and 150 entries.
  ::setenv("OMBRIX_LIST_PART_LIMIT", std::to_string(150 * g::LIST_ENTRY_SIZE).c_str(), 1);
  // Not connected to the SDK; reached only through logon(), so the export runs as a logged-on
  // transfer.
  GateDevice source(seeded_config());
  source.store().clear_persons();
  source.store().seed_persons(kEntries, 3000);
  const OMBRIX_HANDLE from = logon(source);
  ASSERT_EQ(OMBRIX_PersonListExport(from, at("all.dat").c_str()), 1);
  auto messages = wait_end();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), (std::vector<int>{OMBRIX_MSG_TRANSFER_DONE, 0, 0}));
  // The first progress message carries the total (250) and the count so far (100).
  EXPECT_EQ(messages.front(), (std::vector<int>{OMBRIX_MSG_EXPORT_PROGRESS, 250, 100}));
  // Limit 150: the first part holds 100, since a second 100 would make 200; the second part takes
  // 100 + 50 = 150, which fits, so no third part exists.
  EXPECT_EQ(fs::file_size(at("all_1.dat")), 100 * g::LIST_ENTRY_SIZE);
  EXPECT_EQ(fs::file_size(at("all_2.dat")), 150 * g::LIST_ENTRY_SIZE);
  EXPECT_FALSE(fs::exists(at("all_3.dat")));
  // The index sits beside the parts under the base name with a .fir extension.
  const auto index = index_at(at("all.fir"));
  EXPECT_TRUE(index.marks_ok());
  EXPECT_EQ(index.parts(), 2u);
  EXPECT_EQ(index.total(), kEntries);

  // Cleared so wait_end sees only the import's messages.
  recorder().clear();
  GateDevice target;
  target.store().clear_persons();
  const OMBRIX_HANDLE to = logon(target);
  // The import is given the same base name as the export and reads all 250 entries back from its
  // parts.
  ASSERT_EQ(OMBRIX_PersonListImport(to, at("all.dat").c_str()), 1);
  messages = wait_end();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), (std::vector<int>{OMBRIX_MSG_TRANSFER_DONE, 0, 0}));
  EXPECT_EQ(messages[messages.size() - 2], (std::vector<int>{OMBRIX_MSG_IMPORT_PROGRESS, 250, 250}));
  ASSERT_EQ(target.store().person_count(), kEntries);
  const auto imported = target.store().persons();
  const auto exported = source.store().persons();
  // Entries must arrive in order, each with the same number, fourth text field and picture.
  for (size_t i = 0; i < kEntries; ++i) {
    EXPECT_EQ(imported[i].number(), exported[i].number());
    EXPECT_EQ(imported[i].record.text(g::PersonRecord::TEXTS[3]), exported[i].record.text(g::PersonRecord::TEXTS[3]));
    EXPECT_EQ(imported[i].picture, exported[i].picture);
  }
  OMBRIX_LogoffServer(from);
  OMBRIX_LogoffServer(to);
}

TEST_F(OmbrixApiListFiles, ImportStopsBeforeAnyDataWhenItCannotGoWell) {
  // A list of 3 entries on disk.
  std::vector<uint8_t> entries(3 * g::LIST_ENTRY_SIZE, 0x42);
  // Every entry gets its mark; the rest of each entry is filler bytes.
  for (size_t i = 0; i < 3; ++i) g::mark_list_entry(entries.data() + i * g::LIST_ENTRY_SIZE);
  auto write_list = [&](const std::vector<uint8_t>& part) {
    const auto index = g::ListIndex::make(1, 3);
    std::ofstream(at("l.fir"), std::ios::binary).write(reinterpret_cast<const char*>(index.bytes.data()), index.SIZE);
    std::ofstream(at("l_1.dat"), std::ios::binary)
        .write(reinterpret_cast<const char*>(part.data()), static_cast<std::streamsize>(part.size()));
  };
  GateDevice gate;
  gate.store().clear_persons();
  const OMBRIX_HANDLE h = logon(gate);

  struct Case {
    const char* name;
    std::vector<uint8_t> part;
    uint32_t capacity;
    std::vector<int> ending;
  };
  auto badMarks = entries;
  // Overwrites the first four bytes of the second entry, so only its mark is wrong.
  g::store_u32(badMarks.data() + g::LIST_ENTRY_SIZE, 0);  // the second entry's head
  Case cases[] = {
      {"capacity below the total", entries, 2, {OMBRIX_MSG_IMPORT_REFUSED, 2, 3}},
      {"wrong marks", badMarks, 100, {OMBRIX_MSG_BAD_ENTRY_MARKS, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder().clear();
    write_list(c.part);
    gate.store().set_person_capacity(c.capacity);
    ASSERT_EQ(import_list(h, at("l.dat")), 1);
    EXPECT_EQ(wait_end().back(), c.ending);
    // Neither failure stores any entry, so both checks run before data reaches the gate.
    EXPECT_EQ(gate.store().person_count(), 0u);
  }

  recorder().clear();
  // A missing file still starts the import (1); the failure arrives only as a file-open message.
  ASSERT_EQ(import_list(h, at("missing.dat")), 1);
  EXPECT_EQ(wait_end(), (std::vector<std::vector<int>>{{OMBRIX_MSG_FILE_OPEN_FAILED, 0, 0}}));
  EXPECT_EQ(OMBRIX_PersonListImport(h, std::string(255, 'x').c_str()), 2);

  // Only logged-on sessions import lists.
  OMBRIX_HANDLE connected = nullptr;
  connect_gate(&connected);
  // A connected session is not logged on, so the import is refused with 2.
  EXPECT_EQ(OMBRIX_PersonListImport(connected, at("l.dat").c_str()), 2);
  OMBRIX_LogoffServer(h);
}
