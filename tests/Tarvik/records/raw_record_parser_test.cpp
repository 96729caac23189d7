// Raw-data records gathered from blocks cut anywhere: whole records come out
// once and intact, a buffer that does not begin with a record is dropped, and
// a record that can never fit is dropped without growing the buffer.
#include <gtest/gtest.h>

#include <vector>

#include "Tarvik/RawRecordParser.h"

using namespace tarvik;

namespace {

// Builds one record: the four bytes 0, 0, 1 and the type, then n and value as 32-bit little-endian
// fields, then n payload bytes. The header is therefore 12 bytes, so Record(14, 40, 1, 3) is 52
// bytes and Record(12, 0, 2, 0) is 12.
std::vector<uint8_t> Record(uint8_t type, uint32_t n, uint32_t value, uint8_t seed)
{
    std::vector<uint8_t> out = {0, 0, 1, type};
    // Each field goes out low byte first. For example, n = 40 gives 40, 0, 0, 0.
    for (uint32_t v : {n, value})
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    // Payload byte i is seed + 13 * i, kept to its low eight bits. Each record's body is therefore
    // distinct and easy to check byte for byte.
    for (uint32_t i = 0; i < n; ++i)
        out.push_back(static_cast<uint8_t>(seed + i * 13));
    return out;
}

// Keeps its own copy of every record handed to the sink, so comparisons happen after Append
// returns without reading the parser's pointer.
struct Collected {
    std::vector<std::vector<uint8_t>> records;
    RawRecordParser::Record Sink()
    {
        // The lambda captures this, so the Collected object must outlive every Append that uses
        // the sink.
        return [this](uint8_t* r, int n) { records.emplace_back(r, r + n); };
    }
};

void Feed(RawRecordParser& parser, const std::vector<uint8_t>& bytes, Collected& out)
{
    parser.Append(bytes.data(), static_cast<int>(bytes.size()), out.Sink());
}

TEST(RawRecordParser, RecordsSplitAtEveryOffsetComeOutWhole)
{
    std::vector<uint8_t> stream = Record(14, 40, 1, 3);
    const std::vector<uint8_t> second = Record(12, 0, 2, 0);
    const std::vector<uint8_t> third = Record(13, 7, 3, 9);
    stream.insert(stream.end(), second.begin(), second.end());
    stream.insert(stream.end(), third.begin(), third.end());
    // The stream is 52 + 12 + 19 = 83 bytes. Cuts 1 through 82 split it everywhere, including
    // inside the prefix, the length field and the payload.
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        RawRecordParser parser;
        Collected out;
        Feed(parser, {stream.begin(), stream.begin() + static_cast<long>(cut)}, out);
        Feed(parser, {stream.begin() + static_cast<long>(cut), stream.end()}, out);
        ASSERT_EQ(out.records.size(), 3u);
        EXPECT_EQ(out.records[0], Record(14, 40, 1, 3));
        EXPECT_EQ(out.records[1], second);
        EXPECT_EQ(out.records[2], third);
        // The last record ends exactly at the end of the stream, so nothing may stay buffered.
        EXPECT_EQ(parser.Buffered(), 0);
    }
    // And one byte at a time.
    RawRecordParser parser;
    Collected out;
    // This makes 83 separate one-byte Appends. Records must still be assembled across every one of
    // them.
    for (uint8_t b : stream)
        Feed(parser, {b}, out);
    EXPECT_EQ(out.records.size(), 3u);
}

TEST(RawRecordParser, BufferThatDoesNotBeginWithARecordIsDropped)
{
    // Two whole prefixes carry types 0x0A and 15, which must not count as record starts, where 12,
    // 13 and 14 do. Two short fragments break the 0, 0, 1 pattern. In every case the valid record
    // behind them is discarded along with the rest of the block.
    const std::vector<std::vector<uint8_t>> starts = {{0, 0, 1, 0x0A}, {0, 0, 1, 15}, {0, 1}, {1}};
    for (const auto& start : starts) {
        RawRecordParser parser;
        Collected out;
        std::vector<uint8_t> block = start;
        const std::vector<uint8_t> valid = Record(14, 4, 0, 0);
        block.insert(block.end(), valid.begin(), valid.end());
        Feed(parser, block, out);
        EXPECT_TRUE(out.records.empty());
        EXPECT_EQ(parser.Buffered(), 0);
        // The next block starts afresh.
        Feed(parser, valid, out);
        EXPECT_EQ(out.records.size(), 1u);
    }
}

// Six leftover bytes, fewer than a 12-byte header, stay buffered even though their type byte is
// 0x0A. The next block is appended to them and both are dropped, so Record(12, 2, 0, 0) is never
// delivered.
TEST(RawRecordParser, RestAfterAnInvalidHeaderIsDroppedWithTheNextBlock)
{
    RawRecordParser parser;
    Collected out;
    std::vector<uint8_t> block = Record(14, 4, 0, 0);
    block.insert(block.end(), {0, 0, 1, 0x0A, 9, 9});
    Feed(parser, block, out);
    EXPECT_EQ(out.records.size(), 1u);
    EXPECT_EQ(parser.Buffered(), 6);
    Feed(parser, Record(12, 2, 0, 0), out);
    EXPECT_EQ(out.records.size(), 1u);
    EXPECT_EQ(parser.Buffered(), 0);
}

TEST(RawRecordParser, RecordLongerThanTheBufferIsDroppedAtOnce)
{
    // The lengths are the limit itself and two values near the top of the 32-bit range. Added to
    // the 12-byte header, these would pass the signed 32-bit range.
    for (uint32_t n : {uint32_t(kRawRecordLimit), 0x7fffffffu, 0xffffffffu}) {
        SCOPED_TRACE(n);
        RawRecordParser parser;
        Collected out;
        std::vector<uint8_t> head = Record(14, 0, 0, 0);
        // Overwrites bytes 4 to 7, the n field, leaving a header that claims n payload bytes.
        for (int i = 0; i < 4; ++i)
            head[4 + i] = static_cast<uint8_t>(n >> (8 * i));
        // Adds 1000 filler bytes as the start of the oversized payload. The expectation that
        // nothing stays buffered shows that these are discarded too.
        head.resize(head.size() + 1000, 0x55);
        Feed(parser, head, out);
        EXPECT_EQ(parser.Buffered(), 0);
        // A following valid record is delivered, showing the parser starts afresh after the drop.
        Feed(parser, Record(12, 3, 0, 0), out);
        EXPECT_EQ(out.records.size(), 1u);
    }
}

TEST(RawRecordParser, BlockThatWouldReachTheLimitEmptiesTheBuffer)
{
    RawRecordParser parser;
    Collected out;
    // A record of 3 MB is gathered; a block that would take the buffer to
    // the limit empties it.
    std::vector<uint8_t> head = Record(14, 3000000, 0, 0);
    // Keeps the 12-byte header plus 1,999,988 payload bytes of a record announced as 3,000,000.
    // The record stays incomplete and is held.
    head.resize(2000000);
    Feed(parser, head, out);
    EXPECT_EQ(parser.Buffered(), 2000000);
    std::vector<uint8_t> tooMuch(kRawRecordLimit - 2000000, 0);
    // This block brings the total to exactly kRawRecordLimit, so reaching the limit, not only
    // passing it, empties the buffer.
    Feed(parser, tooMuch, out);
    EXPECT_EQ(parser.Buffered(), 0);
    EXPECT_TRUE(out.records.empty());
}

}  // namespace
