// Datagram handling of the discovery module without any socket: answers are
// fed straight into the receive path and the found lists and the waiting
// request are looked at.
#include "multicast/datagram.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "multicast/found_item.h"
#include "multicast/found_list.h"
#include "multicast/multicast_wire.h"
#include "multicast/pending_reply.h"
#include "platform/address.h"
#include "platform/codepage.h"

namespace {

using namespace multicast;

// kHost is the one address in Receiver::own, so a group datagram whose routing block names it
// passes the routing check. Answers come from kDevice unless a test picks another sender.
constexpr uint32_t kDevice = 0xC0000202;  // 192.0.2.2
constexpr uint32_t kHost = 0xC0000201;    // 192.0.2.1
// Device key written into every answer by default. Config answers are matched against it once
// arm_config(kKey) has been called.
const uint8_t kKey[6] = {0x00, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};

platform::Endpoint sender_v4(uint32_t host = kDevice) { return platform::make_endpoint_v4(host, 59125); }
// The result of parse_endpoint is not checked: text that does not parse leaves e as
// default-constructed.
platform::Endpoint sender_v6(const char* text = "2001:db8::2") {
    platform::Endpoint e;
    platform::parse_endpoint(text, 59125, &e);
    return e;
}

// A search answer's payload as a device lays it out.
std::vector<uint8_t> answer_payload(size_t size, const uint8_t* key = kKey) {
    // The buffer starts at least kItemSizeV6 long so every field offset below can be written, and
    // is then cut to size. A small size therefore gives a truncated answer. For example,
    // answer_payload(kItemSizeV4 - 1) is one byte short of an IPv4 item.
    std::vector<uint8_t> p(std::max(size, kItemSizeV6));
    // Marks field 17 with the empty pattern, which the first test expects to come out of
    // DeliveryRecord as 0.
    store_u32(&p[item::kValue17], item::kValue17Empty);
    store_u32(&p[item::kKind], 12290);
    std::memcpy(&p[item::kText], "Gate", 4);
    std::memcpy(&p[item::kKey], key, kKeySize);
    store_u16(&p[item::kValue114], 114);
    store_u16(&p[item::kValue116], 116);
    store_u32(&p[item::kAddress120], 0x0A000001);  // 10.0.0.1 .. 10.0.0.4, host order
    store_u32(&p[item::kAddress124], 0x0A000002);
    store_u32(&p[item::kAddress128], 0x0A000003);
    store_u32(&p[item::kAddress132], 0x0A000004);
    store_u16(&p[item::kValue136], 136);
    store_u32(&p[item::kValue140], 140);
    p.resize(size);
    return p;
}

// Builds a whole datagram: an optional routing block of kRoutingBlockSize bytes, then the encoded
// header, then the payload. claimed_length lets a test put a false length in the header, for
// example 144 over a 100-byte payload.
std::vector<uint8_t> datagram(int32_t command, const std::vector<uint8_t>& payload, bool group_form,
                              uint32_t routing_host = kHost, std::optional<int32_t> claimed_length = std::nullopt) {
    const size_t at = group_form ? kRoutingBlockSize : 0;
    std::vector<uint8_t> d(at + protocol::COMM_HEAD_SIZE + payload.size());
    // Only the group form carries a routing block; a reply-socket datagram starts directly with
    // the header.
    if (group_form) store_address_net(&d[kRoutingAddressOffset], routing_host);
    protocol::COMM_HEAD h;
    h.command = command;
    h.length = claimed_length.value_or(static_cast<int32_t>(payload.size()));
    protocol::encode_comm_head(h, &d[at]);
    if (!payload.empty()) std::memcpy(&d[at + protocol::COMM_HEAD_SIZE], payload.data(), payload.size());
    return d;
}

// Holds the found list and pending reply that process_datagram fills through the pointers in
// ReceiveContext. A Receiver lives for one case, so results never carry over between cases.
struct Receiver {
    FoundList found;
    PendingReply pending;
    std::vector<uint32_t> own{kHost};

    void feed(const std::vector<uint8_t>& d, bool ipv6, bool group, const platform::Endpoint& from,
              bool check_routing = true, size_t true_size = 0) {
        ReceiveContext c;
        c.ipv6 = ipv6;
        c.group_socket = group;
        c.found = &found;
        c.pending = &pending;
        // A null own_addresses turns the routing check off, as the
        // RoutingBlockIsReadOnlyWhereTheBuildAsksForIt test relies on.
        c.own_addresses = check_routing ? &own : nullptr;
        // A nonzero true_size is passed as the datagram length in place of the vector's own size.
        process_datagram(c, d.data(), true_size != 0 ? true_size : d.size(), from.get());
    }
};

// Items keep addresses in network order; this loads one such address and formats it as dotted
// text.
std::string dotted(const uint8_t* net) { return platform::format_ipv4(load_address_net(net)); }

TEST(SearchAnswer, ReplySocketAnswerBecomesAnItemInCallbackForm) {
    Receiver r;
    // A reply-socket answer has no routing block and goes into the IPv4 list. The item records the
    // sender address beside the payload fields.
    r.feed(datagram(kCmdSearch, answer_payload(kItemSizeV4), false), false, false, sender_v4());
    auto items = r.found.take_all();
    ASSERT_EQ(items.size(), 1u);
    const uint8_t* b = items[0].bytes.data();
    EXPECT_EQ(dotted(b + item::kSender), "192.0.2.2");
    EXPECT_EQ(dotted(b + item::kAddress120), "10.0.0.1");
    EXPECT_EQ(dotted(b + item::kAddress132), "10.0.0.4");

    // The second argument comes back as d.count (7 here). false leaves the text bytes unconverted,
    // as the DeliveryRecord text test shows.
    DeliveryRecord rec(items[0], 7, false);
    const FoundDevice& d = rec.device();
    EXPECT_EQ(d.kind, 12290);
    EXPECT_STREQ(d.text, "Gate");
    EXPECT_STREQ(d.sender, "192.0.2.2");
    EXPECT_EQ(std::memcmp(d.key, kKey, 6), 0);
    EXPECT_EQ(d.value114, 114);
    EXPECT_EQ(d.value116, 116);
    EXPECT_STREQ(d.address120, "10.0.0.1");
    EXPECT_STREQ(d.address124, "10.0.0.2");
    EXPECT_STREQ(d.address128, "10.0.0.3");
    EXPECT_STREQ(d.address132, "10.0.0.4");
    EXPECT_EQ(d.value136, 136);
    EXPECT_EQ(d.value140, 140u);
    EXPECT_EQ(d.count, 7);
    EXPECT_EQ(d.value17, 0u) << "the empty pattern reads as 0";
}

TEST(SearchAnswer, AlternateAddressesApplyOnlyToGroupAnswersThatClaimTheSender) {
    auto with_alternates = [](uint32_t owner) {
        // The payload is grown to kAlternateEnd so that the alternate fields exist in it.
        auto p = answer_payload(item::kAlternateEnd);
        store_u32(&p[item::kAlternateOwner], owner);
        store_u32(&p[item::kAlternate120], 0x0B000001);
        store_u32(&p[item::kAlternate124], 0x0B000002);
        store_u32(&p[item::kAlternate132], 0x0B000004);
        return p;
    };
    struct Case {
        const char* name;
        bool group;
        uint32_t owner;
        const char* a120;
        const char* a128;
        const char* a132;
    } cases[] = {
        {"group, owner is sender", true, kDevice, "11.0.0.1", "10.0.0.3", "11.0.0.4"},
        {"group, owner is another", true, 0xC0000203, "10.0.0.1", "10.0.0.3", "10.0.0.4"},
        {"reply socket", false, kDevice, "10.0.0.1", "10.0.0.3", "10.0.0.4"},
    };
    for (const Case& c : cases) {
        Receiver r;
        // c.group sets both the datagram form (with or without a routing block) and the socket
        // kind it is fed to.
        r.feed(datagram(kCmdSearch, with_alternates(c.owner), c.group), false, c.group, sender_v4());
        auto items = r.found.take_all();
        ASSERT_EQ(items.size(), 1u) << c.name;
        DeliveryRecord rec(items[0], 1, false);
        EXPECT_STREQ(rec.device().address120, c.a120) << c.name;
        EXPECT_STREQ(rec.device().address128, c.a128) << c.name;
        EXPECT_STREQ(rec.device().address132, c.a132) << c.name;
    }
}

TEST(SearchAnswer, MalformedOrForeignDatagramsAreDropped) {
    auto good = datagram(kCmdSearch, answer_payload(kItemSizeV4), false);
    auto bad_mark = good;
    // Corrupting only the first byte shows that the header's mark is checked on the reply socket.
    bad_mark[0] = 0x68;
    // A payload as big as the receive area, plus the header, exceeds that area.
    auto oversized = datagram(kCmdSearch, answer_payload(kReceiveAreaSize), false);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool group;
        size_t true_size;  // 0: the bytes' own size
    } cases[] = {
        {"wrong mark on reply socket", bad_mark, false, 0},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 27), false, 0},
        {"payload shorter than an item", datagram(kCmdSearch, answer_payload(kItemSizeV4 - 1), false), false, 0},
        {"length claims more than came", datagram(kCmdSearch, answer_payload(100), false, kHost, 144), false, 0},
        {"negative length", datagram(kCmdSearch, answer_payload(kItemSizeV4), false, kHost, -1), false, 0},
        {"bigger than the receive area", oversized, false, oversized.size()},
        {"group answer for another host", datagram(kCmdSearch, answer_payload(kItemSizeV4), true, 0xC0000263), true, 0},
        {"group datagram without room for a header", std::vector<uint8_t>(40, 0), true, 0},
        {"unknown command", datagram(7, answer_payload(kItemSizeV4), false), false, 0},
    };
    // A fresh Receiver per case, so each drop is checked against an empty list.
    for (const Case& c : cases) {
        Receiver r;
        r.feed(c.bytes, false, c.group, sender_v4(), true, c.true_size);
        EXPECT_EQ(r.found.size(), 0u) << c.name;
    }
    // Answers of the other family never reach this family's list.
    Receiver r;
    // A well-formed IPv4 answer fed to the IPv4 path with an IPv6 sender endpoint.
    r.feed(good, false, false, sender_v6());
    EXPECT_EQ(r.found.size(), 0u);
}

TEST(SearchAnswer, RoutingBlockIsReadOnlyWhereTheBuildAsksForIt) {
    auto foreign = datagram(kCmdSearch, answer_payload(kItemSizeV4), true, 0xC0000263);
    Receiver r;
    // Same foreign routing host that is dropped in the previous test, accepted here because the
    // Receiver passes no own addresses.
    r.feed(foreign, false, true, sender_v4(), /*check_routing=*/false);
    EXPECT_EQ(r.found.size(), 1u);
}

// IPv4 items count as the same device when both key and sender address match. IPv6 items match on
// key alone.
TEST(SearchAnswer, EachDeviceIsListedOnce) {
    const uint8_t other_key[6] = {1, 2, 3, 4, 5, 6};
    Receiver r;
    auto answer = answer_payload(kItemSizeV4);
    r.feed(datagram(kCmdSearch, answer, false), false, false, sender_v4());
    // Same bytes and sender arriving through the group, routed to kHost, so the list still holds
    // one item.
    r.feed(datagram(kCmdSearch, answer, true), false, true, sender_v4());
    EXPECT_EQ(r.found.size(), 1u) << "the same device through the group";
    r.feed(datagram(kCmdSearch, answer, false), false, false, sender_v4(0xC0000203));
    EXPECT_EQ(r.found.size(), 2u) << "same key, other address: another IPv4 device";
    r.feed(datagram(kCmdSearch, answer_payload(kItemSizeV4, other_key), false), false, false, sender_v4());
    EXPECT_EQ(r.found.size(), 3u);

    // IPv6 devices are told apart by key alone.
    auto answer6 = answer_payload(kItemSizeV6);
    // Two IPv6 senders with one key add a single item, taking the total from 3 to 4.
    r.feed(datagram(kCmdSearch, answer6, false), true, false, sender_v6("2001:db8::2"));
    r.feed(datagram(kCmdSearch, answer6, false), true, false, sender_v6("2001:db8::3"));
    EXPECT_EQ(r.found.size(), 4u);
}

// kMaxItems + 1 items differing only in sender address, all with a zero key, are added. The last
// one is dropped, so the size stops at kMaxItems.
TEST(SearchAnswer, FullListDropsFurtherDevices) {
    FoundList list;
    FoundItem item;
    for (size_t i = 0; i <= FoundList::kMaxItems; ++i) {
        item.sender_v4_net = static_cast<uint32_t>(i);
        list.add(item);
    }
    EXPECT_EQ(list.size(), FoundList::kMaxItems);
}

// 4000000000 is above the int32 range; text160 must show it as unsigned decimal. 17 overwrites the
// empty pattern and is delivered unchanged.
TEST(SearchAnswer, Ipv6ItemCarriesItsAddressesAndDecimalText) {
    auto p = answer_payload(kItemSizeV6);
    in6_addr a144, a196;
    platform::parse_ipv6("2001:db8::2", &a144);
    platform::parse_ipv6("2001:db8::c4", &a196);
    std::memcpy(&p[item::kAddress144], &a144, 16);
    std::memcpy(&p[item::kAddress196], &a196, 16);
    store_u32(&p[item::kValue160], 4000000000u);
    store_u32(&p[item::kValue17], 17);
    Receiver r;
    // Accepted even though the routing block names 0 rather than kHost.
    r.feed(datagram(kCmdSearch, p, true, 0), true, true, sender_v6());
    auto items = r.found.take_all();
    ASSERT_EQ(items.size(), 1u);
    DeliveryRecord rec(items[0], 1, false);
    const FoundDevice6& d = rec.device6();
    EXPECT_EQ(std::memcmp(d.address144, &a144, 16), 0);
    EXPECT_EQ(std::memcmp(d.address196, &a196, 16), 0);
    EXPECT_STREQ(d.text160, "4000000000");
    EXPECT_EQ(d.value17, 17u);
    EXPECT_EQ(d.kind, 12290);
}

TEST(DeliveryRecord, TextIsBoundedAndConvertedWhereAsked) {
    auto p = answer_payload(kItemSizeV4);
    // With no NUL in the field, the record must still end the text after kTextSize bytes; 64 'x'
    // characters are expected.
    std::memset(&p[item::kText], 'x', item::kTextSize);  // no terminating NUL on the wire
    Receiver r;
    r.feed(datagram(kCmdSearch, p, false), false, false, sender_v4());
    auto items = r.found.take_all();
    ASSERT_EQ(items.size(), 1u);
    DeliveryRecord full(items[0], 1, false);
    EXPECT_EQ(std::string(full.device().text), std::string(64, 'x'));

    std::memset(&items[0].bytes[item::kText], 0, item::kTextSize);
    std::memcpy(&items[0].bytes[item::kText], "\xE9\x97\xA8", 3);  // one CJK character in UTF-8
    // The override only has to be in place while the records are built: the text is converted at
    // construction, so it can be reset before the checks.
    platform::set_system_codeset_override("GBK");
    // Only the record built with true converts; the one built with false keeps the wire bytes.
    DeliveryRecord converted(items[0], 1, true);
    DeliveryRecord untouched(items[0], 1, false);
    platform::set_system_codeset_override(nullptr);
    EXPECT_STREQ(converted.device().text, "\xC3\xC5");
    EXPECT_STREQ(untouched.device().text, "\xE9\x97\xA8");
}

// The record for an empty search has a key pointer to six zero bytes, null strings, and zero
// counts.
TEST(DeliveryRecord, EmptySearchRecordHasOnlyAZeroKey) {
    const FoundDevice d = DeliveryRecord::empty();
    ASSERT_NE(d.key, nullptr);
    EXPECT_EQ(std::memcmp(d.key, "\0\0\0\0\0\0", 6), 0);
    EXPECT_EQ(d.text, nullptr);
    EXPECT_EQ(d.sender, nullptr);
    EXPECT_EQ(d.address120, nullptr);
    EXPECT_EQ(d.count, 0);
    EXPECT_EQ(d.kind, 0);
}

TEST(PendingAnswer, OnlyTheAwaitedAnswerIsKept) {
    Receiver r;
    auto config_answer = [](const uint8_t* key, int32_t result) {
        auto d = datagram(kCmdConfig, answer_payload(kItemSizeV4, key), false);
        // Byte 20 falls inside the header of this non-group datagram; its low byte is read back as
        // answer().result.
        d[20] = static_cast<uint8_t>(result);
        return d;
    };
    const uint8_t other_key[6] = {9, 9, 9, 9, 9, 9};

    // An answer that arrives before arming is not kept, so the wait below still times out.
    r.feed(config_answer(kKey, 0), false, false, sender_v4());
    r.pending.arm_config(kKey);
    EXPECT_EQ(r.pending.wait(0), PendingReply::Outcome::timed_out) << "nothing awaited before arming";
    r.feed(config_answer(other_key, 0), false, false, sender_v4());
    EXPECT_EQ(r.pending.wait(0), PendingReply::Outcome::timed_out) << "another device's answer";
    r.feed(config_answer(kKey, 2), false, false, sender_v4());
    // A second matching answer, result 5, does not replace the first one, result 2.
    r.feed(config_answer(kKey, 5), false, false, sender_v4());
    EXPECT_EQ(r.pending.wait(0), PendingReply::Outcome::answered);
    EXPECT_EQ(r.pending.answer().result, 2) << "the first matching answer counts";

    // Channel answers: matched by the asked device's address, the area
    // filled with what came and zero after it.
    r.pending.arm_channel_v4(kDevice);
    // 100 bytes of 0xAB. The answer area must hold them, followed by zeros from index 100 on.
    std::vector<uint8_t> reply(100, 0xAB);
    auto channel = datagram(kCmdChannelOpen, reply, false);
    // Header bytes 8 and 12 are read back as param1 and param2.
    channel[8] = 11;   // param1
    channel[12] = 12;  // param2
    // The same channel answer from another sender address does not satisfy a request armed for
    // kDevice.
    r.feed(channel, false, false, sender_v4(0xC0000203));
    EXPECT_EQ(r.pending.wait(0), PendingReply::Outcome::timed_out);
    r.feed(channel, false, false, sender_v4());
    ASSERT_EQ(r.pending.wait(0), PendingReply::Outcome::answered);
    auto a = r.pending.answer();
    EXPECT_EQ(a.param1, 11);
    EXPECT_EQ(a.param2, 12);
    EXPECT_EQ(a.area[99], 0xAB);
    EXPECT_EQ(a.area[100], 0);

    in6_addr dev6;
    platform::parse_ipv6("2001:db8::2", &dev6);
    r.pending.arm_channel_v6(dev6);
    // IPv6 channel answers are matched on the sender's address the same way; the one from ::3 is
    // ignored.
    r.feed(datagram(kCmdChannelOpen, reply, true, 0), true, true, sender_v6("2001:db8::3"));
    EXPECT_EQ(r.pending.wait(0), PendingReply::Outcome::timed_out);
    r.feed(datagram(kCmdChannelOpen, reply, true, 0), true, true, sender_v6("2001:db8::2"));
    EXPECT_EQ(r.pending.wait(0), PendingReply::Outcome::answered);

    r.pending.arm_config(kKey);
    r.pending.stop();
    // After stop, wait returns stopped at once despite the 10 s limit, even though the config
    // request is still armed.
    EXPECT_EQ(r.pending.wait(10000), PendingReply::Outcome::stopped) << "a stop ends the wait at once";
}

}  // namespace
