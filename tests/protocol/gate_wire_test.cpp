/*
 * Checks the gate protocol's byte layouts: the 32-byte command header framed by marks in its first
 * and last four bytes, the 172-byte request and 44-byte reply headers, bounded UTF-8 text fields,
 * fixed-size records written through named offsets, list index and entry marks, the talk answer
 * and the transfer block. Each test encodes through the library, then reads values back with
 * load_u32, load_u16 and read_text at fixed offsets, so a moved field shows up as a wrong value at
 * a known position. Decodes are also compared with the value that was encoded.
 */
#include "protocol/gate_wire.h"

#include <gtest/gtest.h>

#include <vector>

namespace gate = protocol::gate;

namespace {

// Narrows each int to one byte so byte tables can be written as plain int literals.
std::vector<std::uint8_t> bytes_of(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST(CommHeader, EncodesEveryFieldAtItsOffsetLittleEndian) {
    gate::COMM_HEADER_S h;
    h.length = 0x01020304;
    h.command = 0x0506;
    h.result = 0x0708;
    h.valueA = 0x090A0B0C;
    h.param1 = -2;
    h.param2 = 0x11121314;
    h.valueB = 0x15161718;
    const auto wire = gate::encode_comm_header(h);
    // Read in order: leading mark, length, command and result as 16-bit values, then valueA,
    // param1, param2 and valueB, then the closing mark, each little-endian, 32 bytes in all.
    const auto expected = bytes_of({0x78, 0x56, 0x34, 0x12, 0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x08,
                                    0x07, 0x0C, 0x0B, 0x0A, 0x09, 0xFE, 0xFF, 0xFF, 0xFF, 0x14, 0x13,
                                    0x12, 0x11, 0x18, 0x17, 0x16, 0x15, 0x21, 0x43, 0x65, 0x87});
    EXPECT_EQ(std::vector<std::uint8_t>(wire.begin(), wire.end()), expected);

    gate::COMM_HEADER_S back;
    ASSERT_TRUE(gate::decode_comm_header(std::span<const std::uint8_t>(wire), back));
    EXPECT_EQ(back, h);
    EXPECT_TRUE(back.marks_ok());
}

TEST(CommHeader, ShortInputAndWrongMarksAreReported) {
    const auto wire = gate::encode_comm_header(gate::make_comm_header(gate::CMD_HEARTBEAT));
    gate::COMM_HEADER_S out = gate::make_comm_header(99);
    // 31 bytes is one short of a full header.
    EXPECT_FALSE(gate::decode_comm_header(std::span<const std::uint8_t>(wire.data(), 31), out));
    EXPECT_EQ(out.command, 99) << "a failed decode must leave the output alone";

    // Flipping one bit in byte 0 or byte 31 damages the leading or trailing mark; the unbounded
    // decode still produces a header and marks_ok reports the damage.
    for (std::size_t mark_byte : {std::size_t{0}, std::size_t{31}}) {
        auto bad = wire;
        bad[mark_byte] ^= 1;
        EXPECT_FALSE(gate::decode_comm_header(bad.data()).marks_ok()) << "byte " << mark_byte;
    }
}

TEST(CommHeader, UnmarkedBlockCarriesLengthCommandAndPersonWhereTheGateReadsThem) {
    // Both mark words stay zero; 5 goes to the length slot at 4, the command to 8 and 1234 to 16,
    // the param1 position in the layout above.
    const auto wire = gate::encode_comm_header(gate::make_unmarked_header(gate::CMD_GET_USER_INFO, 5, 1234));
    EXPECT_EQ(gate::load_u32(wire.data()), 0u);
    EXPECT_EQ(gate::load_u32(wire.data() + 4), 5u);
    EXPECT_EQ(gate::load_u16(wire.data() + 8), gate::CMD_GET_USER_INFO);
    EXPECT_EQ(gate::load_u32(wire.data() + 16), 1234u);
    EXPECT_EQ(gate::load_u32(wire.data() + 28), 0u);
}

TEST(RequestHeader, LayoutAndRoundTrip) {
    gate::REQUEST_HEADER_S h;
    h.command = gate::CMD_UPGRADE;
    h.length = 0xFFFFFFF0u;  // a file size above 2 GiB stays unsigned
    h.set_user_name("admin");
    h.set_password("s3cret");
    const auto wire = gate::encode_request_header(h);
    // From the checks: mark at 0, command at 4, length at 8, user name in 64 bytes at 12, password
    // in 64 bytes at 76, then 32 zero bytes from 140 to 172.
    ASSERT_EQ(wire.size(), 172u);
    EXPECT_EQ(gate::load_u32(wire.data()), 0x86423579u);
    EXPECT_EQ(gate::load_u32(wire.data() + 4), 64u);
    EXPECT_EQ(gate::load_u32(wire.data() + 8), 0xFFFFFFF0u);
    EXPECT_EQ(gate::read_text(wire.data() + 12, 64), "admin");
    EXPECT_EQ(gate::read_text(wire.data() + 76, 64), "s3cret");
    for (std::size_t i = 140; i < 172; ++i) EXPECT_EQ(wire[i], 0) << "offset " << i;

    const auto back = gate::decode_request_header(wire.data());
    EXPECT_EQ(back, h);
    EXPECT_EQ(back.user_name_text(), "admin");
    EXPECT_EQ(back.password_text(), "s3cret");
}

TEST(ReplyHeader, LayoutAndRoundTrip) {
    gate::REPLY_HEADER_S h;
    h.command = gate::CMD_GET_USER_INFO;
    h.length = 612;
    // rest[31] is the last byte at offset 43 (12 + 31), so opaque trailing bytes are copied both
    // ways.
    h.rest[31] = 0xAA;  // bytes the SDK does not read still survive
    const auto wire = gate::encode_reply_header(h);
    ASSERT_EQ(wire.size(), 44u);
    EXPECT_EQ(gate::load_u32(wire.data()), 0x86423579u);
    EXPECT_EQ(gate::load_u32(wire.data() + 4), 43u);
    EXPECT_EQ(gate::load_u32(wire.data() + 8), 612u);
    EXPECT_EQ(wire[43], 0xAA);
    EXPECT_EQ(gate::decode_reply_header(wire.data()), h);
}

TEST(TextFields, StayInsideTheFieldAndNeverSplitACharacter) {
    struct Case {
        std::string_view text;
        std::size_t size;
        std::string_view stored;
    };
    const Case cases[] = {
        {"abc", 8, "abc"},
        {"abcdefgh", 8, "abcdefg"},               // the terminator always fits
        {"ab\xE4\xB8\xAD", 5, "ab"},              // a 3-byte character that does not fit is left out
        {"ab\xE4\xB8\xAD", 6, "ab\xE4\xB8\xAD"},  // and kept when it does
        {"", 1, ""},
    };
    // One byte is always kept for the terminator, and a UTF-8 sequence is dropped whole if it
    // would cross that limit: with size 5, "ab" plus a 3-byte character needs 6 bytes with the
    // terminator, so only "ab" is stored.
    for (const auto& c : cases) {
        // Two 0xEE guard bytes after the field reveal any write past size.
        std::vector<std::uint8_t> field(c.size + 2, 0xEE);
        gate::write_text(field.data(), c.size, c.text);
        EXPECT_EQ(gate::read_text(field.data(), c.size), c.stored) << c.text;
        EXPECT_EQ(field[c.size - 1], 0) << "unterminated: " << c.text;
        EXPECT_EQ(field[c.size], 0xEE) << "wrote past the field: " << c.text;
    }

    // A gate may fill a field to its last byte: reading stops at the field's end.
    const std::uint8_t full[4] = {'w', 'x', 'y', 'z'};
    // With no terminator present, exactly the 4 field bytes are returned.
    EXPECT_EQ(gate::read_text(full, 4), "wxyz");
}

TEST(Records, NamedFieldsSitAtTheirOffsets) {
    gate::PersonRecord person;
    person.set_picture_length(100);
    // TEXTS[3] is the 64-byte text at offset 256; the picture length lands at 328.
    person.set_text(gate::PersonRecord::TEXTS[3], "name");
    EXPECT_EQ(gate::load_u32(person.bytes.data() + 328), 100u);
    EXPECT_EQ(gate::read_text(person.bytes.data() + 256, 64), "name");

    gate::EventRecord event;
    event.set_attachment_lengths(7, 9);
    EXPECT_EQ(gate::load_u32(event.bytes.data() + 540), 7u);
    EXPECT_EQ(gate::load_u32(event.bytes.data() + 544), 9u);
    EXPECT_EQ(event.bytes.size(), 576u);

    gate::GroupTenBlock groups;
    groups.set_leading(9, 1);
    groups.set_trailing(0, 2);
    groups.set_text(gate::GroupTenBlock::text_field(9), "last");
    // set_leading(9) lands at 36, set_trailing(0) at 360 and text_field(9) is the 32-byte text at
    // 328.
    EXPECT_EQ(gate::load_u32(groups.bytes.data() + 36), 1u);
    EXPECT_EQ(gate::load_u32(groups.bytes.data() + 360), 2u);
    EXPECT_EQ(gate::read_text(groups.bytes.data() + 328, 32), "last");

    gate::TestReport report;
    report.set_data_length(59392);
    EXPECT_EQ(gate::load_u32(report.bytes.data() + 116), 59392u);

    // Bytes nobody here interprets survive a decode.
    gate::BestMatchRecord best;
    best.bytes[1023] = 0x5A;
    best.set_text(gate::BestMatchRecord::TEXTS[5], "x");
    // The byte at 1023 set by hand survives because the whole record is copied, and the 'x' at 499
    // shows TEXTS[5] starts there.
    EXPECT_EQ(gate::decode_record<gate::BestMatchRecord>(best.bytes.data()), best);
    EXPECT_EQ(best.bytes[499], 'x');
}

TEST(ListFiles, IndexAndEntryMarks) {
    const auto index = gate::ListIndex::make(2, 1500);
    EXPECT_EQ(gate::load_u32(index.bytes.data()), 0x99887766u);
    EXPECT_EQ(gate::load_u32(index.bytes.data() + 4), 2u);
    EXPECT_EQ(gate::load_u32(index.bytes.data() + 72), 1500u);
    EXPECT_EQ(gate::load_u32(index.bytes.data() + 508), 0x66778899u);
    EXPECT_TRUE(gate::decode_record<gate::ListIndex>(index.bytes.data()).marks_ok());

    std::vector<std::uint8_t> entry(gate::LIST_ENTRY_SIZE);
    gate::mark_list_entry(entry.data());
    EXPECT_TRUE(gate::list_entry_marks_ok(entry.data()));
    // Entry marks sit at 0, 508, 512 and the last four bytes; a single flipped bit in any of them
    // must fail the check.
    for (std::size_t at : {std::size_t{0}, std::size_t{508}, std::size_t{512}, gate::LIST_ENTRY_SIZE - 4}) {
        auto bad = entry;
        bad[at] ^= 0x01;
        EXPECT_FALSE(gate::list_entry_marks_ok(bad.data())) << "mark at " << at;
    }
}

TEST(TalkAnswer, CarriesTheFourValuesInTheGatesOrder) {
    // The last two values swap on the wire, so 44 sits at 144 and 33 at 148; 66 at 132 is not one
    // of the inputs but written by the encoder.
    const auto answer = gate::encode_talk_answer({11, 22, 33, 44});
    EXPECT_EQ(gate::load_u32(answer.data() + 132), 66u);
    EXPECT_EQ(gate::load_u32(answer.data() + 136), 11u);
    EXPECT_EQ(gate::load_u32(answer.data() + 140), 22u);
    EXPECT_EQ(gate::load_u32(answer.data() + 144), 44u);
    EXPECT_EQ(gate::load_u32(answer.data() + 148), 33u);

    const auto defaults = gate::encode_talk_answer(gate::TALK_DEFAULT_VALUES);
    EXPECT_EQ(gate::load_u32(defaults.data() + 136), 3u);
    EXPECT_EQ(gate::load_u32(defaults.data() + 140), 1u);
    EXPECT_EQ(gate::load_u32(defaults.data() + 144), 16u);
    EXPECT_EQ(gate::load_u32(defaults.data() + 148), 8000u);
}

TEST(TransferBlock, WordsAtTheirOffsetsRestZero) {
    std::array<std::uint8_t, gate::TRANSFER_BLOCK_SIZE> block;
    block.fill(0xEE);
    // The block is prefilled with 0xEE to prove every byte after the three words is zeroed;
    // TRANSFER_DATA reads back as 2.
    gate::encode_transfer_block({gate::TRANSFER_DATA, 40 + 100, 3}, block.data());
    EXPECT_EQ(gate::load_u32(block.data()), 2u);
    EXPECT_EQ(gate::load_u32(block.data() + 4), 140u);
    EXPECT_EQ(gate::load_u32(block.data() + 8), 3u);
    for (std::size_t i = 12; i < block.size(); ++i) EXPECT_EQ(block[i], 0) << i;
    EXPECT_EQ(gate::decode_transfer_block(block.data()), (gate::TransferBlock{2, 140, 3}));
}

}  // namespace
