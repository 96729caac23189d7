// Walking search result blocks: one callback per whole record, typed by the
// kept search type, never a record that runs past the block.
#include "OmbrixApi/SearchResults.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/codepage.h"
#include "protocol/gate_wire.h"

namespace g = protocol::gate;
using ombrix::SessionKind;
using ombrix::walk_search_results;

namespace {

struct Seen {
  int32_t type;
  size_t offset;
  size_t length;
};

std::vector<Seen> walk(SessionKind kind, int32_t type, std::vector<uint8_t>& block) {
  std::vector<Seen> seen;
  walk_search_results(kind, type, block.data(), block.size(), [&](int32_t t, uint8_t* rec, size_t n) {
    seen.push_back({t, static_cast<size_t>(rec - block.data()), n});
  });
  return seen;
}

void append_person(std::vector<uint8_t>& out, uint32_t pictureLength, const char* name = "") {
  g::PersonRecord r;
  r.set_picture_length(pictureLength);
  r.set_text(g::PersonRecord::TEXTS[0], name);
  out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  out.insert(out.end(), pictureLength, 0xAB);
}

void append_event(std::vector<uint8_t>& out, uint32_t a1, uint32_t a2) {
  g::EventRecord r;
  r.set_attachment_lengths(a1, a2);
  out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  out.insert(out.end(), a1 + a2, 0xCD);
}

}  // namespace

TEST(OmbrixApiSearchResults, PersonRecordsCarryTheirPictures) {
  std::vector<uint8_t> block;
  append_person(block, 100);
  append_person(block, 0);
  auto seen = walk(SessionKind::connected_in, 0, block);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].length, 612u);
  EXPECT_EQ(seen[1].offset, 612u);
  EXPECT_EQ(seen[1].length, 512u);
}

TEST(OmbrixApiSearchResults, RecordKindFollowsTheKeptType) {
  struct Case {
    SessionKind kind;
    int32_t type;
    size_t expectedRecords;
  };
  // Two 64-byte records with 10 extra bytes each, then the same bytes read
  // as other kinds.
  std::vector<uint8_t> block(2 * 74, 0);
  g::store_u32(block.data() + 16, 10);
  g::store_u32(block.data() + 74 + 16, 10);
  const Case cases[] = {
      {SessionKind::connected_in, 1, 2},   // 64-byte records
      {SessionKind::logged_on, 1, 2},
      {SessionKind::connected_in, 19, 1},  // whole block in one call
      {SessionKind::connected_in, 7, 1},
      {SessionKind::logged_on, 17, 1},
      {SessionKind::logged_on, 19, 0},     // a logged-on walk knows no type 19
      {SessionKind::logged_on, 5, 0},
      {SessionKind::connected_in, 99, 0},
  };
  for (const Case& c : cases) {
    auto copy = block;
    auto seen = walk(c.kind, c.type, copy);
    EXPECT_EQ(seen.size(), c.expectedRecords) << "type " << c.type;
    for (const Seen& s : seen) EXPECT_EQ(s.type, c.type);
    if (c.expectedRecords == 1 && (c.type >= 17 || c.type == 7)) {
      EXPECT_EQ(seen[0].length, block.size());
    }
  }
}

TEST(OmbrixApiSearchResults, EventsAndNinetySixByteRecords) {
  std::vector<uint8_t> events;
  append_event(events, 3, 5);
  append_event(events, 0, 0);
  auto seen = walk(SessionKind::connected_in, 2, events);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].length, 584u);
  EXPECT_EQ(seen[1].length, 576u);

  std::vector<uint8_t> small(96 * 3, 0);
  EXPECT_EQ(walk(SessionKind::connected_in, 3, small).size(), 3u);
}

TEST(OmbrixApiSearchResults, RecordsThatRunPastTheBlockAreNotHandedOn) {
  std::vector<uint8_t> block;
  append_person(block, 10);
  append_person(block, 1000);
  block.resize(block.size() - 1);  // the second picture is one byte short
  auto seen = walk(SessionKind::connected_in, 0, block);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].length, 522u);

  // A picture length near 2^32 must not wrap around into a small record.
  std::vector<uint8_t> lying;
  append_person(lying, 0);
  g::store_u32(lying.data() + 328, 0xFFFFFFFFu);
  EXPECT_TRUE(walk(SessionKind::connected_in, 4, lying).empty());

  std::vector<uint8_t> stub(100, 0);  // shorter than one record
  EXPECT_TRUE(walk(SessionKind::connected_in, 0, stub).empty());
  std::vector<uint8_t> empty;
  EXPECT_TRUE(walk(SessionKind::connected_in, 19, empty).empty());
}

TEST(OmbrixApiSearchResults, TextsAreConvertedForTheApplication) {
  platform::set_system_codeset_override("GBK");
  std::vector<uint8_t> block;
  append_person(block, 0, "\xE5\xBC\xA0\xE4\xB8\x89");  // two Han characters in UTF-8
  walk(SessionKind::connected_in, 0, block);
  platform::set_system_codeset_override(nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + 8), "\xD5\xC5\xC8\xFD");
}
