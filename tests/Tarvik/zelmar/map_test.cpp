/*
 * Checks the text and integer key hashes that CHMap depends on. It then drives a small-bucket
 * integer map, two text-keyed maps and CHMapStringToPtr through insert, lookup, removal, iteration
 * and clearing, using std::map as the reference.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Tarvik/zelmar/CHIPAddress.h"
#include "Tarvik/zelmar/CHMap.h"
#include "Tarvik/zelmar/CHMapStringToPtr.h"

using namespace ZELMAR;

TEST(CHMapHash, KeepsTheTableHashes)
{
    // The expected values fit h = h * 33 + byte, starting from zero: 97, then 97 * 33 + 98 = 3299,
    // then 3299 * 33 + 99 = 108966.
    EXPECT_EQ(HashKey("abc"), 108966u);
    EXPECT_EQ(HashKey(""), 0u);
    // Bytes above 0x7F count negative: 0 * 33 + (-1).
    EXPECT_EQ(HashKey("\xff"), 0xFFFFFFFFu);
    EXPECT_EQ(HashKey("a\xe9"), 97u * 33u + static_cast<uint32_t>(-23));
    // The integer expectations fit a four-bit right shift: 0xEF010101 >> 4 is 0x0EF01010. For the
    // 64-bit key, the low word 0x10 >> 4 is 1.
    EXPECT_EQ(HashKey(uint32_t{0xEF010101}), 0x0EF01010u);
    // Only the low 32 bits of a 64-bit key count.
    EXPECT_EQ(HashKey(int64_t{0x1234500000010}), 1u);
}

TEST(CHMap, InsertLookupRemoveAndIterate)
{
    // Few buckets, so chains hold several nodes.
    CHMap<uint32_t, uint32_t, uint32_t, uint32_t> map(3);
    uint32_t value = 0;
    EXPECT_FALSE(map.Lookup(5, value));
    EXPECT_EQ(map.GetStartPosition(), nullptr);
    // This read already leaves 0xEF000010 in the map. The later SetAt overwrites it rather than
    // adding a second entry, and the count check relies on that.
    EXPECT_EQ(map[0xEF000010], 0u);  // new slot starts at zero
    std::map<uint32_t, uint32_t> expected;
    for (uint32_t key = 0; key < 200; key += 16) {
        map.SetAt(key, key + 1);
        expected[key] = key + 1;
    }
    map.SetAt(0xEF000010, 7);
    expected[0xEF000010] = 7;
    EXPECT_EQ(map.GetCount(), expected.size());
    ASSERT_TRUE(map.Lookup(0xEF000010, value));
    EXPECT_EQ(value, 7u);

    EXPECT_TRUE(map.RemoveKey(32));
    EXPECT_FALSE(map.RemoveKey(32));
    expected.erase(32);

    std::map<uint32_t, uint32_t> seen;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        uint32_t key = 0;
        map.GetNextAssoc(pos, key, value);
        // The emplace check catches a node visited twice. The comparison with expected afterwards
        // catches a node never visited, or one still present after RemoveKey.
        EXPECT_TRUE(seen.emplace(key, value).second) << "visited twice: " << key;
    }
    EXPECT_EQ(seen, expected);

    map.RemoveAll();
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_FALSE(map.Lookup(16, value));
    map[16] = 3;  // usable again after RemoveAll
    EXPECT_EQ(map.GetCount(), 1u);
}

TEST(CHMap, TextKeysCompareByContent)
{
    // The pointer map stores the caller's pointer but finds it by text.
    const char* stored = "ff02::1";
    CHMap<const char*, const char*, const char*, const char*> groups(8317);
    groups[stored] = stored;
    std::string probe = "ff02::1";
    const char* found = nullptr;
    ASSERT_TRUE(groups.Lookup(probe.c_str(), found));
    EXPECT_EQ(found, stored);

    CHMap<std::string, const char*, CHIPAddress, CHIPAddress> destinations(8317);
    // Reading a missing key through operator[] adds a default CHIPAddress: family 4, reserved -1.
    CHIPAddress fresh = destinations["10.1.2.3:80"];
    EXPECT_EQ(fresh.GetFamily(), 4);
    EXPECT_EQ(fresh.GetReserved(), -1);
    destinations["10.1.2.3:80"] = CHIPAddress("10.1.2.3", 80);
    CHIPAddress address;
    ASSERT_TRUE(destinations.Lookup(std::string("10.1.2.3:80").c_str(), address));
    EXPECT_EQ(address.GetPort(), 80);

    CHMapStringToPtr table(17);
    int object = 0;
    table.SetAt("127.0.0.1:4000", &object);
    void* pointer = nullptr;
    ASSERT_TRUE(table.Lookup("127.0.0.1:4000", pointer));
    EXPECT_EQ(pointer, &object);
    EXPECT_EQ(table.GetHashTableSize(), 17u);
}
