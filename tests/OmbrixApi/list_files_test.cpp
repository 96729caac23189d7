// List files on disk: the names derived from the caller's path, the split
// into parts, and the checks an import makes on what it reads back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "OmbrixApi/ListFiles.h"
#include "protocol/gate_wire.h"

namespace {

namespace g = protocol::gate;
namespace fs = std::filesystem;
using ombrix::PartFileReader;
using ombrix::PartFileWriter;

// Each entry is LIST_ENTRY_SIZE bytes of the fill value and then goes through mark_list_entry, so
// an untouched list passes the reader's mark checks. The tests that expect bad_marks rely on this
// and damage a correctly marked entry on purpose.
std::vector<uint8_t> entries(size_t count, uint8_t fill = 0x5A) {
  std::vector<uint8_t> out(count * g::LIST_ENTRY_SIZE, fill);
  for (size_t i = 0; i < count; ++i) g::mark_list_entry(out.data() + i * g::LIST_ENTRY_SIZE);
  return out;
}

std::vector<uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ListFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Appending the process id gives each test process its own folder. Removing the folder first
    // clears anything an earlier run left behind, so the size and existence checks only see files
    // this test wrote.
    dir_ = fs::path(::testing::TempDir()) / ("list_files_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Builds the full path inside the test folder. The writer and reader are given names like
  // "all.dat" and derive the index and part names from them.
  std::string at(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// Only the final extension of the final path component is stripped. A path with no extension is
// kept as it is, and both Windows and POSIX separators are handled. Part numbers start at 1 and
// are not padded, so part 12 becomes "_12.dat".
TEST(ListFileNames, BaseIndexAndParts) {
  struct Case {
    const char* path;
    const char* base;
  } cases[] = {
      {"C:\\list\\all.dat", "C:\\list\\all"},
      {"/tmp/list/all.dat", "/tmp/list/all"},
      {"/tmp/list/all", "/tmp/list/all"},
      {"/tmp/list/all.tar.dat", "/tmp/list/all.tar"},
      // A dot in a folder is no extension: the files stay in that folder.
      {"/tmp/my.lists/all", "/tmp/my.lists/all"},
      {"relative", "relative"},
  };
  for (const Case& c : cases) EXPECT_EQ(ombrix::list_base_name(c.path), c.base) << c.path;
  EXPECT_EQ(ombrix::list_index_name("C:\\list\\all"), "C:\\list\\all.fir");
  EXPECT_EQ(ombrix::list_part_name("C:\\list\\all", 1), "C:\\list\\all_1.dat");
  EXPECT_EQ(ombrix::list_part_name("C:\\list\\all", 12), "C:\\list\\all_12.dat");
}

TEST(ListFileNames, PathsMustFitTheirField) {
  // A 254-character path is the longest one accepted. Empty and null paths are refused.
  EXPECT_TRUE(ombrix::list_path_ok(std::string(254, 'a').c_str()));
  EXPECT_FALSE(ombrix::list_path_ok(std::string(255, 'a').c_str()));
  EXPECT_FALSE(ombrix::list_path_ok(""));
  EXPECT_FALSE(ombrix::list_path_ok(nullptr));
}

TEST_F(ListFilesTest, PayloadsThatPassTheLimitStartTheNextPartWhole) {
  // Three payloads of two entries each against a limit of five entries:
  // the second payload fits the first part, the third starts part two.
  PartFileWriter writer(at("all.dat"), 5 * g::LIST_ENTRY_SIZE);
  // start comes before any append. The other calls in this test assume it succeeded.
  ASSERT_TRUE(writer.start());
  // The total is recorded only for the index. Here 6 is three payloads of two entries each.
  writer.set_total(6);
  const auto payload = entries(2);
  // Trace with a limit of 5 entries: the first payload gives 2, the second gives 4 (4 ≤ 5, so it
  // stays), and the third would make 6, so it opens part 2 whole. A payload is never split across
  // parts.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(writer.append(payload.data(), payload.size()));
  // finish is what writes "all.fir". The index checks below depend on it.
  ASSERT_TRUE(writer.finish());

  EXPECT_EQ(fs::file_size(at("all_1.dat")), 4 * g::LIST_ENTRY_SIZE);
  EXPECT_EQ(fs::file_size(at("all_2.dat")), 2 * g::LIST_ENTRY_SIZE);
  EXPECT_FALSE(fs::exists(at("all_3.dat")));
  const auto raw = read_all(at("all.fir"));
  ASSERT_EQ(raw.size(), g::ListIndex::SIZE);
  const auto index = g::decode_record<g::ListIndex>(raw.data());
  EXPECT_TRUE(index.marks_ok());
  EXPECT_EQ(index.parts(), 2u);
  EXPECT_EQ(index.total(), 6u);

  // What was written reads back whole, part after part.
  PartFileReader reader(at("all.dat"));
  ASSERT_EQ(reader.open_index(), PartFileReader::Status::ok);
  // The buffer holds 3 entries, which is fewer than part 1's 4. Reading yields 3 then 1 from part
  // 1 and 2 from part 2, which shows a read never crosses a part boundary.
  std::vector<uint8_t> buffer(3 * g::LIST_ENTRY_SIZE);
  std::vector<uint32_t> seen;
  size_t length = 0;
  uint32_t count = 0;
  // The loop ends on the first status other than ok. For a complete list that status is end.
  while (reader.next(buffer.data(), buffer.size(), &length, &count) == PartFileReader::Status::ok) {
    EXPECT_EQ(length, count * g::LIST_ENTRY_SIZE);
    seen.push_back(count);
  }
  EXPECT_EQ(seen, (std::vector<uint32_t>{3, 1, 2}));
}

TEST_F(ListFilesTest, ReaderStopsAtWhatCannotBeTrusted) {
  // Writes an index that claims `parts` parts and 2 entries, along with part 1 only. "l.dat"
  // itself is never created, because the reader works only from the names it derives.
  auto write_list = [&](const std::vector<uint8_t>& part1, uint32_t parts) {
    const auto index = g::ListIndex::make(parts, 2);
    std::ofstream(at("l.fir"), std::ios::binary).write(reinterpret_cast<const char*>(index.bytes.data()), index.SIZE);
    std::ofstream(at("l_1.dat"), std::ios::binary)
        .write(reinterpret_cast<const char*>(part1.data()), static_cast<std::streamsize>(part1.size()));
  };
  // Returns the first status other than ok, whether it comes from open_index or from reading. That
  // way each damaged list below is judged by where reading stops.
  auto first_status = [&] {
    PartFileReader reader(at("l.dat"));
    auto s = reader.open_index();
    if (s != PartFileReader::Status::ok) return s;
    std::vector<uint8_t> buffer(4 * g::LIST_ENTRY_SIZE);
    size_t length;
    uint32_t count;
    while ((s = reader.next(buffer.data(), buffer.size(), &length, &count)) == PartFileReader::Status::ok) {
    }
    return s;
  };

  write_list(entries(2), 1);
  EXPECT_EQ(first_status(), PartFileReader::Status::end);

  auto bad_body = entries(2);
  // Zeroing the last four bytes of the second entry breaks only that entry. Reading therefore
  // fails with bad_marks instead of reaching end.
  g::store_u32(bad_body.data() + g::LIST_ENTRY_SIZE + g::LIST_ENTRY_SIZE - 4, 0);  // second body's end mark
  write_list(bad_body, 1);
  EXPECT_EQ(first_status(), PartFileReader::Status::bad_marks);

  auto cut = entries(2);
  // Removing 100 bytes leaves the last entry partial. That is reported as bad_marks, not as a
  // short but valid list.
  cut.resize(cut.size() - 100);
  write_list(cut, 1);
  EXPECT_EQ(first_status(), PartFileReader::Status::bad_marks);

  write_list(entries(1), 2);  // the index names a part that is not there
  EXPECT_EQ(first_status(), PartFileReader::Status::open_failed);

  fs::remove(at("l.fir"));
  // With no index file the reader cannot open at all.
  EXPECT_EQ(first_status(), PartFileReader::Status::open_failed);
  // An index file that exists but is all zero bytes fails its mark check instead of failing to
  // open.
  std::ofstream(at("l.fir"), std::ios::binary) << std::string(512, '\0');
  EXPECT_EQ(first_status(), PartFileReader::Status::bad_marks);
}

}  // namespace
