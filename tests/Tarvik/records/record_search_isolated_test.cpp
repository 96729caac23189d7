// Record searches through the exports against the simulated server: the
// open and its refusals, the four searches with the requests they send and
// the records they hand back batch by batch, and a search started while one
// runs.
#include <cstring>
#include <string>
#include <vector>

#include "Tarvik/transport/ChannelKinds.h"
#include "recording_fixture.h"

using namespace tarvik_test;
using devsim::video::pack_time;
using devsim::video::RecordTime;

namespace {

// CentreEnvironment is never named again; registering it here makes gtest run its SetUp before any
// test in this binary.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// Shared between a test and its search callback through the condition's user pointer. items holds
// one copy per delivered item. search and nested are used only by SearchAgain, and nested stays -1
// until the inner search returns.
struct Collected {
    std::vector<std::vector<uint8_t>> items;
    SNET_HANDLE search = nullptr;
    int nested = -1;
};

// Copies exactly N bytes of each item, so N must match what the search delivers. The time search
// passes SNET_REC_TIME_RECORD_SIZE + 30 so that the text after each record is kept too.
template <size_t N>
void SNET_CALL Collect(void* user, const void* item)
{
    auto* c = static_cast<Collected*>(user);
    const auto* b = static_cast<const uint8_t*>(item);
    c->items.emplace_back(b, b + N);
}

// A global because CollectNvs receives no user pointer; it outlives each test, so the NVS test
// clears it before searching.
std::vector<std::vector<uint8_t>> g_nvsBatches;
void SNET_CALL CollectNvs(const void* body, int32_t length)
{
    const auto* b = static_cast<const uint8_t*>(body);
    g_nvsBatches.emplace_back(b, b + length);
}

// Reads four bytes at the offset in host byte order. memcpy avoids an unaligned load. The caller
// must keep at + 4 within the vector.
uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

class RecordSearchExport : public RecordingServerTest {
protected:
    // Every handle is recorded for TearDown, even a null one from a failed open. EXPECT_EQ does
    // not stop the test.
    SNET_HANDLE OpenSearch()
    {
        SNET_HANDLE h = nullptr;
        EXPECT_EQ(SNET_OpenSearchRecInfo("127.0.0.1", m_server->port(), "admin", "admin", &h), SNET_RET_OK);
        m_searches.push_back(h);
        return h;
    }
    void TearDown() override
    {
        // Searches are closed before the base class's TearDown runs.
        for (SNET_HANDLE h : m_searches)
            EXPECT_EQ(SNET_CloseSearchRecInfo(h), SNET_RET_OK);
        RecordingServerTest::TearDown();
    }
    // The request the server received, checked for the fields every search sends.
    devsim::video::ReceivedMessage Request(int32_t command, int32_t param1)
    {
        // Waits up to 5000 ms for this command. On time-out an empty message is returned, so the
        // caller's payload-size assertion fails instead of a null dereference.
        auto m = m_server->wait_message(command, 5000);
        EXPECT_TRUE(m);
        if (!m)
            return {};
        EXPECT_EQ(m->head.param1, param1);
        EXPECT_EQ(m->head.param2, 3);
        return *m;
    }
    std::vector<SNET_HANDLE> m_searches;
};

TEST_F(RecordSearchExport, OpenFailures)
{
    StartRecordingServer();
    const uint16_t port = m_server->port();
    SNET_HANDLE h = nullptr;
    EXPECT_EQ(SNET_OpenSearchRecInfo(nullptr, port, "admin", "admin", &h), SNET_RET_FAILED);
    // A 17-character user name gives INVALID, while a wrong password gives REFUSED.
    EXPECT_EQ(SNET_OpenSearchRecInfo("127.0.0.1", port, std::string(17, 'u').c_str(), "admin", &h), SNET_RET_INVALID);
    EXPECT_EQ(SNET_OpenSearchRecInfo("127.0.0.1", port, "admin", nullptr, &h), SNET_RET_INVALID);
    EXPECT_EQ(SNET_OpenSearchRecInfo("127.0.0.1", port, "admin", "wrong", &h), SNET_RET_REFUSED);
    m_server->stop();
    // With the server stopped the open gives CONNECT_FAILED, and h is still null after all five
    // refusals.
    EXPECT_EQ(SNET_OpenSearchRecInfo("127.0.0.1", port, "admin", "admin", &h), SNET_RET_CONNECT_FAILED);
    EXPECT_EQ(h, nullptr);
}

TEST_F(RecordSearchExport, OpenSendsScrambledCredentialsAndAnEmptyText)
{
    StartRecordingServer();
    // Starting at 7 means the check for 0 below proves the Ex open wrote the reply.
    int32_t finalReply = 7;
    SNET_HANDLE h = nullptr;
    ASSERT_EQ(SNET_OpenSearchRecInfoEx("127.0.0.1", m_server->port(), "admin", "admin", &h, &finalReply), SNET_RET_OK);
    m_searches.push_back(h);
    EXPECT_EQ(finalReply, 0);
    auto open = m_server->wait_open(devsim::video::CONNECTION_RECORD, 1000);
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->request.scrambled);
    EXPECT_EQ(open->request.object, 0);
    EXPECT_EQ(open->request.text, "");
}

TEST_F(RecordSearchExport, TimeSearchGivesEachRecordWithItsTextAndEndsAtTheLast)
{
    StartRecordingServer();
    SNET_HANDLE h = OpenSearch();
    Collected got;
    SNET_REC_FILE_EX_COND cond{};
    cond.value[0] = -1;
    // value[1] and value[2] bound a two-day range. Only the start is checked, at offset 4 of the
    // 16-byte payload.
    cond.value[1] = static_cast<int32_t>(pack_time({2017, 6, 15, 0, 0, 0}));
    cond.value[2] = static_cast<int32_t>(pack_time({2017, 6, 16, 23, 59, 59}));
    cond.user = &got;
    // Record size plus 30 keeps the text after the record, so item 0's text can be compared.
    cond.callback = Collect<SNET_REC_TIME_RECORD_SIZE + 30>;
    ASSERT_EQ(SNET_SearchRecFileEX(h, &cond), SNET_RET_OK);

    const auto request = Request(tarvik::CMD_SEARCH_REC_FILE_EX, m_server->config().session_value);
    ASSERT_EQ(request.payload.size(), 16u);
    EXPECT_EQ(U32(request.payload, 4), static_cast<uint32_t>(cond.value[1]));
    // Three recordings in two batches, the last one marked.
    ASSERT_EQ(got.items.size(), 3u);
    const char* text = reinterpret_cast<const char*>(got.items[0].data() + SNET_REC_TIME_RECORD_SIZE);
    EXPECT_STREQ(text, "20170615083005-20170615083007");
    // The word at offset 16 reads 0, 1, 2 in delivery order, so no record is repeated or skipped
    // across the two batches.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(U32(got.items[i], 16), i);
}

TEST_F(RecordSearchExport, DaySearchEndsAfterTheEntryAboveTheMark)
{
    StartRecordingServer();
    SNET_HANDLE h = OpenSearch();
    Collected got;
    SNET_REC_DAY_COND cond{};
    cond.user = &got;
    cond.value8 = static_cast<int32_t>(pack_time({2017, 6, 15, 0, 0, 0}));
    cond.callback = Collect<SNET_REC_DAY_ENTRY_SIZE>;
    ASSERT_EQ(SNET_GetRecStatusOfDay(h, &cond), SNET_RET_OK);
    // The day search sends param1 0, not the session value, and only the packed day as its 4-byte
    // payload.
    const auto request = Request(tarvik::CMD_REC_STATUS_OF_DAY, 0);
    ASSERT_EQ(request.payload.size(), 4u);
    EXPECT_EQ(U32(request.payload, 0), static_cast<uint32_t>(cond.value8));
    ASSERT_EQ(got.items.size(), 5u);
    EXPECT_EQ(U32(got.items[0], 4), 1u << 8);  // channel 0 recorded at 08:..
    EXPECT_EQ(U32(got.items[1], 4), 1u << 9);  // channel 1 at 09:..
    // Five entries arrive, and the fifth starts with 0xFFFFFFFF.
    EXPECT_EQ(U32(got.items[4], 0), 0xFFFFFFFFu);
}

TEST_F(RecordSearchExport, FileSearchSendsItsConditionAndGivesTheDaysFiles)
{
    StartRecordingServer();
    SNET_HANDLE h = OpenSearch();
    Collected got;
    SNET_REC_FILE_COND cond{};
    cond.user = &got;
    std::strcpy(cond.text, "ch00");
    cond.value264 = static_cast<int32_t>(pack_time({2017, 6, 15, 0, 0, 0}));
    cond.value268 = 0x68;
    std::memcpy(cond.value270, "\x01\x02\x03\x04", 4);
    cond.value274 = 0x74;
    cond.value276 = 0x76;
    cond.callback = Collect<SNET_REC_FILE_RECORD_SIZE>;
    ASSERT_EQ(SNET_SearchRecFile(h, &cond), SNET_RET_OK);

    const auto request = Request(tarvik::CMD_SEARCH_REC_FILE, m_server->config().session_value);
    // Layout: value276 as one byte, four bytes for value264 (zero here and checked through U32
    // instead), value268, value270's four bytes, value274, then "ch00" without its terminator, 15
    // bytes in all.
    const std::vector<uint8_t> expected = {0x76, 0, 0, 0, 0, 0x68, 1, 2, 3, 4, 0x74, 'c', 'h', '0', '0'};
    ASSERT_EQ(request.payload.size(), expected.size());
    EXPECT_EQ(request.payload[0], 0x76);
    EXPECT_EQ(U32(request.payload, 1), static_cast<uint32_t>(cond.value264));
    // Compared from offset 5 because bytes 1 to 4 carry the packed day checked just above.
    EXPECT_TRUE(std::equal(expected.begin() + 5, expected.end(), request.payload.begin() + 5));

    ASSERT_EQ(got.items.size(), 2u);
    // Each file record starts with the recording's name as a C string. The catalogue is built from
    // the same stream as the server's.
    EXPECT_STREQ(reinterpret_cast<const char*>(got.items[0].data()), catalogue.recordings()[0].name.c_str());
    EXPECT_STREQ(reinterpret_cast<const char*>(got.items[1].data()), catalogue.recordings()[1].name.c_str());
}

TEST_F(RecordSearchExport, NvsSearchHandsOnEveryBatchUntilTheEmptyOne)
{
    StartRecordingServer();
    SNET_HANDLE h = OpenSearch();
    g_nvsBatches.clear();
    SNET_REC_NVS_COND cond{};
    cond.value4 = 0x11223344;
    cond.value8 = 5;
    cond.value12 = 0x0102;
    cond.value15 = 9;
    cond.callback = CollectNvs;
    ASSERT_EQ(SNET_SearchRecNVS(h, &cond), SNET_RET_OK);
    const auto request = Request(tarvik::CMD_SEARCH_REC_NVS, m_server->config().session_value);
    // Little-endian fields: value4 in four bytes, value8 in four, value12 in two, value15 in one,
    // 11 bytes in all.
    const std::vector<uint8_t> expected = {0x44, 0x33, 0x22, 0x11, 5, 0, 0, 0, 2, 1, 9};
    EXPECT_EQ(request.payload, expected);
    // Three batches, each exactly one time record long; the empty batch that ends the search is
    // not among them.
    EXPECT_EQ(g_nvsBatches.size(), 3u);
    for (const auto& b : g_nvsBatches)
        EXPECT_EQ(b.size(), SNET_REC_TIME_RECORD_SIZE);
}

// Runs inside the outer search's callback. It adds an empty item to count the call, then starts a
// second search on the same handle and stores that search's result.
void SNET_CALL SearchAgain(void* user, const void*)
{
    auto* c = static_cast<Collected*>(user);
    c->items.emplace_back();
    SNET_REC_DAY_COND again{};
    c->nested = SNET_GetRecStatusOfDay(c->search, &again);
}

TEST_F(RecordSearchExport, SecondSearchWhileOneRunsGivesOneAndTheFirstGoesOn)
{
    StartRecordingServer();
    SNET_HANDLE h = OpenSearch();
    Collected got;
    got.search = h;
    SNET_REC_DAY_COND cond{};
    cond.user = &got;
    cond.value8 = static_cast<int32_t>(pack_time({2017, 6, 15, 0, 0, 0}));
    cond.callback = SearchAgain;
    ASSERT_EQ(SNET_GetRecStatusOfDay(h, &cond), SNET_RET_OK);
    // The inner search gives FAILED each time, yet the outer one still delivers all five entries.
    EXPECT_EQ(got.nested, SNET_RET_FAILED);
    EXPECT_EQ(got.items.size(), 5u);
    // The handle searches again once the first search is over.
    Collected after;
    // Reusing cond with a fresh user and a plain collector shows the handle works again.
    cond.user = &after;
    cond.callback = Collect<SNET_REC_DAY_ENTRY_SIZE>;
    EXPECT_EQ(SNET_GetRecStatusOfDay(h, &cond), SNET_RET_OK);
    EXPECT_EQ(after.items.size(), 5u);
}

TEST_F(RecordSearchExport, BadHandlesAndConditions)
{
    StartRecordingServer();
    SNET_HANDLE h = OpenSearch();
    SNET_REC_DAY_COND cond{};
    int local = 0;
    EXPECT_EQ(SNET_GetRecStatusOfDay(nullptr, &cond), SNET_RET_INVALID);
    // A local's address is not a handle the library issued, so the search gives INVALID, while
    // closing it gives OK.
    EXPECT_EQ(SNET_GetRecStatusOfDay(&local, &cond), SNET_RET_INVALID);
    EXPECT_EQ(SNET_GetRecStatusOfDay(h, nullptr), SNET_RET_INVALID);
    EXPECT_EQ(SNET_SearchRecNVS(h, nullptr), SNET_RET_INVALID);
    EXPECT_EQ(SNET_CloseSearchRecInfo(&local), SNET_RET_OK);
}

}  // namespace
