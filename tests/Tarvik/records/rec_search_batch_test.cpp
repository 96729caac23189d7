// The search result batches taken apart: the file-name rewrite and its
// bounds, the time records and their text, the end marks, and batches that
// end inside a record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Tarvik/RecSearchBatch.h"
#include "Tarvik/transport/ChannelKinds.h"

using namespace tarvik;

namespace {

// Copies each item delivered by DeliverBatch so it can be inspected after the call.
struct Items {
    std::vector<std::vector<uint8_t>> got;
    BatchItem Sink()
    {
        return [this](const uint8_t* item, int length) { got.emplace_back(item, item + length); };
    }
};

// Writes v little-endian into bytes already present. The bytes at..at+3 must lie inside out.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Packs a time into 32 bits: year - 2000 in bits 26 to 31, month in 22 to 25, day in 17 to 21,
// hour in 12 to 16, minute in 6 to 11, second in 0 to 5.
uint32_t Packed(int year, int month, int day, int hour, int minute, int second)
{
    return static_cast<uint32_t>(year - 2000) << 26 | static_cast<uint32_t>(month) << 22 |
           static_cast<uint32_t>(day) << 17 | static_cast<uint32_t>(hour) << 12 | static_cast<uint32_t>(minute) << 6 |
           static_cast<uint32_t>(second);
}

// Lays out one file record of kRecFileRecordSize bytes holding the name, then one
// kRecFileEntrySize slot per entry. Text is cut to its slot and the rest is zero-filled, so a name
// that exactly fills the record has no NUL.
std::vector<uint8_t> FileBatch(const std::string& name, const std::vector<std::string>& entries)
{
    std::vector<uint8_t> out(kRecFileRecordSize + entries.size() * kRecFileEntrySize, 0);
    std::memcpy(out.data(), name.data(), std::min(name.size(), size_t(kRecFileRecordSize)));
    for (size_t i = 0; i < entries.size(); ++i)
        std::memcpy(out.data() + kRecFileRecordSize + i * kRecFileEntrySize, entries[i].data(),
                    std::min(entries[i].size(), size_t(kRecFileEntrySize)));
    return out;
}

// Reads a NUL-terminated string starting at offset. The item must hold a NUL at or after offset,
// and n only shortens the result.
std::string Text(const std::vector<uint8_t>& item, size_t offset = 0, size_t n = std::string::npos)
{
    std::string s(reinterpret_cast<const char*>(item.data() + offset));
    return s.substr(0, n);
}

TEST(RecSearchBatch, PackedTimeRunsTheFourteenDigitsTogether)
{
    EXPECT_EQ(PackedTimeText(Packed(2017, 6, 15, 8, 30, 5)), "20170615083005");
    EXPECT_EQ(PackedTimeText(0), "20000000000000");
    // All-ones fields decode as 63 years past 2000, month 15, day 31, hour 31, minute 63 and
    // second 63. Each field is printed as read, with no range applied.
    EXPECT_EQ(PackedTimeText(0xffffffffu), "20631531316363");
}

TEST(RecSearchBatch, TimeRecordsCarryTheirTextAndEndAtTheLastMark)
{
    // In the first record, the start time is at offset 0 and the end time at offset 12. The
    // expected text joins them as start-end.
    std::vector<uint8_t> body(3 * kRecTimeRecordSize, 0);
    PutU32(body, 0, Packed(2017, 6, 15, 8, 30, 5));
    PutU32(body, 12, Packed(2017, 6, 15, 9, 0, 0));
    PutU32(body, 16, 77);
    body[20 + 6] = 1;  // the second record is the last
    Items items;
    // With the last mark on the second record, the third is never delivered and the batch reports
    // Last.
    EXPECT_EQ(DeliverBatch(CMD_SEARCH_REC_FILE_EX, body.data(), int(body.size()), items.Sink()), BatchEnd::Last);
    ASSERT_EQ(items.got.size(), 2u);
    // Each time item is larger than the record: the record's bytes come first, then the
    // NUL-terminated time text.
    ASSERT_EQ(items.got[0].size(), size_t(kRecTimeItemSize));
    EXPECT_EQ(0, std::memcmp(items.got[0].data(), body.data(), kRecTimeRecordSize));
    EXPECT_EQ(Text(items.got[0], kRecTimeRecordSize), "20170615083005-20170615090000");

    Items more;
    // With the mark cleared, all three records are delivered and the batch asks for more.
    body[20 + 6] = 0;
    EXPECT_EQ(DeliverBatch(CMD_SEARCH_REC_FILE_EX, body.data(), int(body.size()), more.Sink()), BatchEnd::More);
    EXPECT_EQ(more.got.size(), 3u);
}

TEST(RecSearchBatch, DayEntriesEndAfterTheEntryAboveTheMark)
{
    // Five 8-byte day entries, of which only the first value of each is set. A value above
    // 0x7fffff ends the list after its own entry, so the values 1, 0x7fffff and 0x800000 give
    // three items and the two zero entries are not delivered.
    std::vector<uint8_t> body(5 * kRecDayEntrySize, 0);
    PutU32(body, 0, 1);
    PutU32(body, 8, 0x7fffff);  // at the mark, not above
    PutU32(body, 16, 0x800000);
    Items items;
    EXPECT_EQ(DeliverBatch(CMD_REC_STATUS_OF_DAY, body.data(), int(body.size()), items.Sink()), BatchEnd::Last);
    ASSERT_EQ(items.got.size(), 3u);
    // 0x800000 stored little-endian has 0x80 in its third byte, which shows the third item is the
    // entry above the mark.
    EXPECT_EQ(items.got[2][2], 0x80);
}

TEST(RecSearchBatch, NvsBatchGoesWholeWhateverItsLength)
{
    // An NVS batch of any length, here 5 bytes, comes through as a single item, and the result is
    // More.
    const std::vector<uint8_t> body = {1, 2, 3, 4, 5};
    Items items;
    EXPECT_EQ(DeliverBatch(CMD_SEARCH_REC_NVS, body.data(), 5, items.Sink()), BatchEnd::More);
    ASSERT_EQ(items.got.size(), 1u);
    EXPECT_EQ(items.got[0], body);
}

// Batches that end inside a record give the whole records they hold, and
// nothing of the partial one.
TEST(RecSearchBatch, BatchEndingInsideARecordEndsTheList)
{
    struct Case {
        int32_t command;
        int length;
        size_t items;
    };
    // Two time records and 7 bytes give 2 items. Thirteen bytes, less than one record, give none.
    // Three day entries and 3 bytes give 3. A file record one byte short gives none. A record with
    // one whole entry and 5 stray bytes gives the one rewritten item.
    const Case cases[] = {
        {CMD_SEARCH_REC_FILE_EX, 2 * kRecTimeRecordSize + 7, 2},
        {CMD_SEARCH_REC_FILE_EX, 13, 0},
        {CMD_REC_STATUS_OF_DAY, 3 * kRecDayEntrySize + 3, 3},
        {CMD_SEARCH_REC_FILE, kRecFileRecordSize - 1, 0},
        {CMD_SEARCH_REC_FILE, kRecFileRecordSize + kRecFileEntrySize + 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        SCOPED_TRACE(c.length);
        // Exactly the batch's bytes, so that ASan sees any read past them.
        std::vector<uint8_t> body(static_cast<size_t>(c.length), 0);
        Items items;
        EXPECT_EQ(DeliverBatch(c.command, body.data(), c.length, items.Sink()), BatchEnd::Truncated);
        EXPECT_EQ(items.got.size(), c.items);
    }
}

TEST(RecSearchBatch, FileRecordAloneIsDeliveredAsItCame)
{
    // With no entries behind it, the file record is handed on byte for byte.
    const std::vector<uint8_t> body = FileBatch("ch01_20170615.264", {});
    Items items;
    EXPECT_EQ(DeliverBatch(CMD_SEARCH_REC_FILE, body.data(), int(body.size()), items.Sink()), BatchEnd::More);
    ASSERT_EQ(items.got.size(), 1u);
    EXPECT_EQ(items.got[0], body);
}

TEST(RecSearchBatch, FileNameTakesEachTimeEntryAsItsLastTwelveCharacters)
{
    // The name is 26 characters, so its last twelve, "xxxxxxxx.264", are replaced by the first
    // twelve of each entry. The middle entry yields no item.
    const std::vector<uint8_t> body =
        FileBatch("ch01_0615_xxxxxxxxxxxx.264", {"08_30_05_0001xxx", "no entry here", "09_15_00_0002xxx"});
    Items items;
    EXPECT_EQ(DeliverBatch(CMD_SEARCH_REC_FILE, body.data(), int(body.size()), items.Sink()), BatchEnd::More);
    ASSERT_EQ(items.got.size(), 2u);
    EXPECT_EQ(Text(items.got[0]), "ch01_0615_xxxx08_30_05_000");
    EXPECT_EQ(Text(items.got[1]), "ch01_0615_xxxx09_15_00_000");
}

TEST(RecSearchBatch, NameWithOneExtraTrailingCharacterLosesIt)
{
    // With 27 characters the trailing '~' is lost, and the twelve replaced are the ones before it.
    // The result matches the 26-character case.
    const std::vector<uint8_t> body = FileBatch("ch01_0615_xxxxxxxxxxxx.264~", {"08_30_05_0001xxx"});
    Items items;
    DeliverBatch(CMD_SEARCH_REC_FILE, body.data(), int(body.size()), items.Sink());
    ASSERT_EQ(items.got.size(), 1u);
    EXPECT_EQ(Text(items.got[0]), "ch01_0615_xxxx08_30_05_000");
}

TEST(RecSearchBatch, HashRecordShowsTheEntryTimeInItsFiveTimeFields)
{
    // Besides keeping the short name, the item gets the entry's first eight characters, with
    // underscores shown as colons, at five offsets 20 bytes apart.
    std::vector<uint8_t> body = FileBatch("#abc.264", {"08_30_05_0001xxx"});
    Items items;
    DeliverBatch(CMD_SEARCH_REC_FILE, body.data(), int(body.size()), items.Sink());
    ASSERT_EQ(items.got.size(), 1u);
    // The name is shorter than the twelve characters: it keeps itself.
    EXPECT_EQ(Text(items.got[0]), "#abc.264");
    for (size_t offset : {16, 36, 56, 76, 96})
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(items.got[0].data() + offset), 8), "08:30:05");
}

// A name without its NUL, or one the entry text would reach before, never
// makes the rewrite write outside the record copy.
TEST(RecSearchBatch, RewriteStaysInsideTheRecord)
{
    // The first two names fill the whole record and so have no NUL. The others are short, one
    // being only the suffix and one empty. Every item must stay exactly one record long.
    const std::vector<std::string> names = {std::string(kRecFileRecordSize - 4, 'n') + ".264",
                                            std::string(kRecFileRecordSize, 'n'), "a.26", ".264", ""};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        const std::vector<uint8_t> body = FileBatch(name, {"08_30_05_0001xxx"});
        Items items;
        DeliverBatch(CMD_SEARCH_REC_FILE, body.data(), int(body.size()), items.Sink());
        ASSERT_EQ(items.got.size(), 1u);
        ASSERT_EQ(items.got[0].size(), size_t(kRecFileRecordSize));
    }
    // When the name fills the record, the entry's twelve characters land in the record's last
    // twelve bytes.
    const std::vector<uint8_t> full = FileBatch(std::string(kRecFileRecordSize - 4, 'n') + ".264", {"08_30_05_0001xxx"});
    Items items;
    DeliverBatch(CMD_SEARCH_REC_FILE, full.data(), int(full.size()), items.Sink());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(items.got[0].data() + kRecFileRecordSize - 12), 12),
              "08_30_05_000");
}

}  // namespace
