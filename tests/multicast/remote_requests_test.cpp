// Configuration and channel requests as laid out on the wire, and the
// arguments that are refused before anything is sent.
#include "multicast/remote_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "multicast/local_addresses.h"
#include "multicast/scramble.h"
#include "platform/address.h"

namespace {

using namespace multicast;

// Six key bytes that build_config_record copies without scrambling; the IPv4 layout test finds
// them verbatim at offset 108 of the record.
const uint8_t kKey[6] = {0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};

// Arguments for the IPv4 form that build_config_record accepts as they are. Each refused case
// starts here or from v6_arguments and changes one field, so a refusal points at that field. All
// texts are literals, so the pointers stay valid for the whole test.
ConfigArguments v4_arguments() {
    ConfigArguments a;
    a.key = kKey;
    a.user = "admin";
    a.password = "123456";
    a.new_address = "192.0.2.50";
    a.text = "Front door";
    a.address2 = "255.255.255.0";
    a.address3 = "192.0.2.254";
    a.address4 = "192.0.2.53";
    a.address5 = "192.0.2.54";
    a.value1 = 8000;
    a.value2 = 80;
    a.value3 = 1;
    return a;
}

// A colon in new_address selects the IPv6 form. address2 becomes decimal prefix text, stored as a
// 32-bit value at record offset 160. The empty and the null further address are both accepted and
// leave their 16-byte fields zero.
ConfigArguments v6_arguments() {
    ConfigArguments a = v4_arguments();
    a.new_address = "2001:db8::50";
    a.address2 = "64";
    a.address3 = "2001:db8::fe";
    a.address4 = "";
    a.address5 = nullptr;
    return a;
}

// strnlen stops at the first NUL or at size, so a full 17-byte field without a terminator still
// yields 17 characters. A second scramble with the new key undoes the first and gives the plain
// text back.
std::string plain(const uint8_t* field, size_t size) {
    std::string s(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), size));
    scramble_text(s.data(), s.size(), kScrambleKeyNew);
    return s;
}

// One character within and one past each limit: 16 user or password characters pass and 17 are
// refused, 63 text characters pass and 64 are refused. They sit at namespace scope because the
// captureless lambdas below cannot hold them, and their c_str pointers must live until the build
// call.
const std::string k16(16, 'u'), k17(17, 'u'), k63(63, 't'), k64(64, 't');

TEST(ConfigRequest, RefusedArguments) {
    struct Case {
        const char* name;
        // Captureless lambdas convert to these plain function pointers, which lets one table hold
        // every case.
        ConfigArguments (*make)();
        void (*change)(ConfigArguments&);
        bool ok;
    } cases[] = {
        {"v4 as given", v4_arguments, [](ConfigArguments&) {}, true},
        {"v6 as given", v6_arguments, [](ConfigArguments&) {}, true},
        {"16-character user", v4_arguments, [](ConfigArguments& a) { a.user = k16.c_str(); }, true},
        {"17-character user", v4_arguments, [](ConfigArguments& a) { a.user = k17.c_str(); }, false},
        {"17-character password", v4_arguments, [](ConfigArguments& a) { a.password = k17.c_str(); }, false},
        {"no user", v4_arguments, [](ConfigArguments& a) { a.user = nullptr; }, false},
        {"no password", v4_arguments, [](ConfigArguments& a) { a.password = nullptr; }, false},
        {"63-character text", v4_arguments, [](ConfigArguments& a) { a.text = k63.c_str(); }, true},
        {"64-character text", v4_arguments, [](ConfigArguments& a) { a.text = k64.c_str(); }, false},
        {"no text", v4_arguments, [](ConfigArguments& a) { a.text = nullptr; }, false},
        {"no key", v4_arguments, [](ConfigArguments& a) { a.key = nullptr; }, false},
        {"no address", v4_arguments, [](ConfigArguments& a) { a.new_address = nullptr; }, false},
        {"short dotted address", v4_arguments, [](ConfigArguments& a) { a.address4 = "192.0.2"; }, false},
        {"name instead of address", v4_arguments, [](ConfigArguments& a) { a.address5 = "gateway"; }, false},
        {"unreadable IPv6 address", v6_arguments, [](ConfigArguments& a) { a.new_address = "2001:db8::zz"; }, false},
        {"decimal text with a letter", v6_arguments, [](ConfigArguments& a) { a.address2 = "6a"; }, false},
        {"decimal text past 32 bits", v6_arguments, [](ConfigArguments& a) { a.address2 = "4294967296"; }, false},
        {"unreadable further IPv6 address", v6_arguments, [](ConfigArguments& a) { a.address4 = "::ffff:zz"; }, false},
    };
    // Each case builds fresh arguments, so one case's change never reaches the next, and the
    // streamed name identifies a failing row.
    for (const Case& c : cases) {
        ConfigArguments a = c.make();
        c.change(a);
        ConfigRecord r;
        EXPECT_EQ(build_config_record(a, &r), c.ok) << c.name;
    }
}

TEST(ConfigRequest, Ipv4DatagramLayout) {
    ConfigRecord r;
    ASSERT_TRUE(build_config_record(v4_arguments(), &r));
    EXPECT_FALSE(r.ipv6);
    const auto d = config_datagram(r);
    // 28-byte header, 20-byte reply-to block, 144-byte record; the header length of 164 is 20 +
    // 144, so it counts everything after the header.
    ASSERT_EQ(d.size(), 28u + 20 + 144);
    const auto h = protocol::decode_comm_head(d.data());
    EXPECT_EQ(h.magic, 0x4567);
    EXPECT_EQ(h.command, 6);
    EXPECT_EQ(h.param3, 1);
    EXPECT_EQ(h.length, 164);
    // The reply-to block is copied verbatim at offset 28 and holds the magic again, its own size
    // of 20, a 1, the group address read in network order and the port.
    const auto reply_to = reply_to_block_v4();
    EXPECT_EQ(std::memcmp(&d[28], reply_to.data(), reply_to.size()), 0);
    EXPECT_EQ(load_u32(&reply_to[0]), 0x4567u);
    EXPECT_EQ(load_u32(&reply_to[4]), 20u);
    EXPECT_EQ(load_u32(&reply_to[8]), 1u);
    EXPECT_EQ(platform::format_ipv4(load_address_net(&reply_to[12])), "234.200.200.200");
    EXPECT_EQ(load_u32(&reply_to[16]), 59124u);

    // The record starts after the header and the reply-to block: 28 + 20 = 48.
    const uint8_t* rec = &d[48];
    EXPECT_EQ(plain(rec + 0, 17), "admin");
    EXPECT_EQ(plain(rec + 17, 17), "123456");
    EXPECT_EQ(plain(rec + 40, 64), "Front door");
    EXPECT_NE(std::memcmp(rec, "admin", 5), 0) << "credentials leave scrambled";
    EXPECT_EQ(load_u32(rec + 104), 0xC0000232u) << "addresses in host order";
    EXPECT_EQ(load_u32(rec + 120), 0xFFFFFF00u);
    EXPECT_EQ(load_u32(rec + 124), 0xC00002FEu);
    EXPECT_EQ(load_u32(rec + 128), 0xC0000235u);
    EXPECT_EQ(load_u32(rec + 132), 0xC0000236u);
    EXPECT_EQ(std::memcmp(rec + 108, kKey, 6), 0);
    EXPECT_EQ(load_u16(rec + 114), 8000);
    EXPECT_EQ(load_u16(rec + 116), 80);
    EXPECT_EQ(load_u16(rec + 136), 1);
    EXPECT_EQ(load_u32(rec + 140), 0u);
}

TEST(ConfigRequest, ColonSelectsTheIpv6Form) {
    ConfigRecord r;
    ASSERT_TRUE(build_config_record(v6_arguments(), &r));
    ASSERT_TRUE(r.ipv6);
    const auto d = config_datagram(r);
    // IPv6 form: 28-byte header, 36-byte reply-to block and 212-byte record, so the length is 36 +
    // 212 = 248. The block's IPv4 group slot at 12 stays zero, and the IPv6 group follows at 20.
    ASSERT_EQ(d.size(), 28u + 36 + 212);
    EXPECT_EQ(protocol::decode_comm_head(d.data()).length, 248);
    const auto reply_to = reply_to_block_v6();
    EXPECT_EQ(load_u32(&reply_to[4]), 36u);
    EXPECT_EQ(load_u32(&reply_to[12]), 0u);
    EXPECT_EQ(std::memcmp(&reply_to[20], kGroupV6, 16), 0);

    // The IPv6 record keeps the IPv4 layout below offset 144. It adds the new address at 144, the
    // prefix at 160 and three 16-byte addresses at 164, 180 and 196.
    const uint8_t* rec = &d[28 + 36];
    in6_addr expect;
    platform::parse_ipv6("2001:db8::50", &expect);
    EXPECT_EQ(std::memcmp(rec + 144, &expect, 16), 0);
    EXPECT_EQ(load_u32(rec + 160), 64u);
    platform::parse_ipv6("2001:db8::fe", &expect);
    EXPECT_EQ(std::memcmp(rec + 164, &expect, 16), 0);
    const uint8_t zeros[16] = {};
    EXPECT_EQ(std::memcmp(rec + 180, zeros, 16), 0) << "empty text leaves the field zero";
    EXPECT_EQ(std::memcmp(rec + 196, zeros, 16), 0);
    EXPECT_EQ(load_u32(rec + 104), 0u) << "IPv4 fields stay zero";
    EXPECT_EQ(load_u32(rec + 120), 0u);
    EXPECT_EQ(plain(rec, 17), "admin");
}

TEST(ConfigRequest, RescramblingGivesThePlainRecordBack) {
    ConfigRecord r;
    ASSERT_TRUE(build_config_record(v4_arguments(), &r));
    // A second scramble of the built record restores user, password and text in place. Each is
    // still NUL-terminated inside its field at offsets 0, 17 and 40.
    rescramble_config_texts(&r);
    EXPECT_STREQ(reinterpret_cast<const char*>(&r.bytes[0]), "admin");
    EXPECT_STREQ(reinterpret_cast<const char*>(&r.bytes[17]), "123456");
    EXPECT_STREQ(reinterpret_cast<const char*>(&r.bytes[40]), "Front door");
}

TEST(ChannelRequest, OpenLayoutsAndRefusedTexts) {
    ChannelArguments a;
    a.argument4 = 3;
    a.text1 = "channel text";
    a.text2 = "admin";
    a.text3 = "123456";
    a.argument112 = 0x1234;

    ChannelBlock b4;
    ASSERT_TRUE(build_channel_block_v4(0xC0000202, a, &b4));
    auto d = channel_open_datagram(b4);
    // 28 + 20 + 116 bytes; the header length of 136 again counts the reply-to block plus the
    // payload.
    ASSERT_EQ(d.size(), 28u + 20 + 116);
    EXPECT_EQ(protocol::decode_comm_head(d.data()).command, 9);
    EXPECT_EQ(protocol::decode_comm_head(d.data()).length, 136);
    const uint8_t* blk = &d[48];
    EXPECT_EQ(platform::format_ipv4(load_address_net(blk)), "192.0.2.2");
    EXPECT_EQ(load_u32(blk + 4), 3u);
    EXPECT_EQ(plain(blk + 12, 64), "channel text");
    EXPECT_EQ(plain(blk + 76, 17), "admin");
    EXPECT_EQ(plain(blk + 93, 17), "123456");
    EXPECT_EQ(load_u32(blk + 112), 0x1234u);

    in6_addr dev;
    platform::parse_ipv6("2001:db8::2", &dev);
    ChannelBlock b6;
    ASSERT_TRUE(build_channel_block_v6(dev, a, &b6));
    d = channel_open_datagram(b6);
    // The IPv6 block grows to 148 bytes behind the 36-byte reply-to block. The device address sits
    // 128 bytes into it, at 64 + 128 of the datagram.
    ASSERT_EQ(d.size(), 28u + 36 + 148);
    EXPECT_EQ(protocol::decode_comm_head(d.data()).length, 184);
    EXPECT_EQ(std::memcmp(&d[64 + 128], &dev, 16), 0);

    // Both builders refuse a 17-character text2 or a 64-character text1, the same limits as the
    // configuration record.
    const std::string long_user(17, 'u'), long_text(64, 't');
    ChannelArguments too_long = a;
    too_long.text2 = long_user.c_str();
    EXPECT_FALSE(build_channel_block_v4(0xC0000202, too_long, &b4));
    too_long = a;
    too_long.text1 = long_text.c_str();
    EXPECT_FALSE(build_channel_block_v6(dev, too_long, &b6));
}

TEST(ChannelRequest, StopAndKeepAliveLayouts) {
    // A stop datagram is the header plus the IPv4 reply-to block (28 + 20 = 48, length 20); the
    // second argument goes into param1 unchanged.
    auto d = channel_control_datagram_v4(kCmdChannelStop, 0x020200C0, 5);
    ASSERT_EQ(d.size(), 48u);
    auto h = protocol::decode_comm_head(d.data());
    EXPECT_EQ(h.command, 10);
    EXPECT_EQ(h.param1, 0x020200C0);
    EXPECT_EQ(h.param3, 5);
    EXPECT_EQ(h.length, 20);

    in6_addr server;
    platform::parse_ipv6("2001:db8::2", &server);
    // The IPv6 keep-alive carries 184 bytes behind its header (28 + 184 = 212) and leaves param1
    // zero. The server address sits at 64 + 128, as in the IPv6 open block.
    d = channel_control_datagram_v6(kCmdChannelKeep, 5, server);
    ASSERT_EQ(d.size(), 212u);
    h = protocol::decode_comm_head(d.data());
    EXPECT_EQ(h.command, 1);
    EXPECT_EQ(h.param1, 0);
    EXPECT_EQ(h.param3, 5);
    EXPECT_EQ(h.length, 184);
    EXPECT_EQ(load_u32(&d[64]), 88u);
    EXPECT_EQ(std::memcmp(&d[64 + 128], &server, 16), 0);
}

TEST(LocalAddresses, TableLimitsAndChoice) {
    // An empty table and one of 200 entries are refused, while 199 entries pass.
    // choose_local_address returns the wanted address when the table holds it, and otherwise,
    // including for 0, the first entry.
    EXPECT_FALSE(checked_address_table({}).has_value());
    EXPECT_TRUE(checked_address_table(std::vector<uint32_t>(199, 1)).has_value());
    EXPECT_FALSE(checked_address_table(std::vector<uint32_t>(200, 1)).has_value());

    const std::vector<uint32_t> table = {0xC0000201, 0x0A000001};
    EXPECT_EQ(choose_local_address(table, 0x0A000001), 0x0A000001u);
    EXPECT_EQ(choose_local_address(table, 0x0A000099), 0xC0000201u) << "not ours: the first one";
    EXPECT_EQ(choose_local_address(table, 0), 0xC0000201u);
}

}  // namespace
