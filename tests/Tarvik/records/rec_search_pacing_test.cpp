// A search object on a channel driven by the test, which plays the
// connection's receive thread: each stored batch holds that thread until
// the searching thread has taken it, and the search ends as the batches
// say.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "Tarvik.h"
#include "Tarvik/RecSearchObj.h"
#include "Tarvik/transport/ChannelKinds.h"
#include "tests/Tarvik/transport/channel_fixture.h"

using namespace tarvik;
using namespace tarvik_test;

namespace {

// Acts as a channel that joins each request's pieces into one buffer, stores it, and wakes
// WaitRequest. AddRefIfAlive always reports success.
class SearchChannel : public TestChannel {
public:
    bool AddRefIfAlive() override { return true; }
    int SendPieces(const std::vector<const void*>& pointers, const std::vector<size_t>& lengths) override
    {
        std::vector<uint8_t> request;
        for (size_t i = 0; i < pointers.size(); ++i) {
            const auto* p = static_cast<const uint8_t*>(pointers[i]);
            request.insert(request.end(), p, p + lengths[i]);
        }
        // m_requests is shared between the searching thread, which sends, and the test thread,
        // which waits.
        std::lock_guard<std::mutex> guard(m_lock);
        m_requests.push_back(request);
        m_sent.notify_all();
        return 0;
    }
    // The n-th request (from 1), once it was sent.
    std::vector<uint8_t> WaitRequest(size_t n = 1)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate guards against spurious wake-ups. If fewer than n requests are ever sent,
        // the wait never returns.
        m_sent.wait(lock, [this, n] { return m_requests.size() >= n; });
        return m_requests[n - 1];
    }
    // What the object's close does to its connection.
    void Close() override { ReplyEvent().set(); }

private:
    std::mutex m_lock;
    std::condition_variable m_sent;
    std::vector<std::vector<uint8_t>> m_requests;
};

struct RecSearchPacing : ::testing::Test {
    void SetUp() override
    {
        // The kind and owner are set before the search object is given the channel. TearDown
        // undoes this in the reverse order.
        channel.SetKind(CHANNEL_REC_SEARCH);
        channel.SetOwner(search);
        search->AttachChannel(&channel);
    }
    void TearDown() override
    {
        search->DetachChannel();
        channel.TakeOwner();
    }
    // Runs a day search on its own thread; every entry is recorded.
    std::future<int> StartDaySearch()
    {
        // std::async with launch::async runs on its own thread. The returned future's destructor
        // waits for that thread, so a test cannot end while the search still runs.
        return std::async(std::launch::async, [this] {
            // The four argument bytes become the request payload, which the first test expects as
            // length 4 with param2 3.
            return search->Search(CMD_REC_STATUS_OF_DAY, false, {1, 0, 0, 0}, [this](const uint8_t* item, int n) {
                {
                    std::lock_guard<std::mutex> guard(lock);
                    items.emplace_back(item, item + n);
                }
                // The hook runs outside the items lock, so a hook that blocks, as in the close
                // test, does not hold that lock.
                if (onItem)
                    onItem();
            });
        });
    }
    // Each value fills one 8-byte entry: the value little-endian in the first four bytes and zeros
    // in the rest. The body is then wrapped in a message for the day command.
    std::vector<uint8_t> DayBatch(std::vector<uint32_t> firstValues)
    {
        std::vector<uint8_t> body;
        for (uint32_t v : firstValues)
            for (int i = 0; i < 8; ++i)
                body.push_back(i < 4 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
        return Message(CMD_REC_STATUS_OF_DAY, body);
    }

    std::shared_ptr<CRecSearchObj> search = std::make_shared<CRecSearchObj>();
    SearchChannel channel;
    std::mutex lock;
    std::vector<std::vector<uint8_t>> items;
    std::function<void()> onItem;
};

TEST_F(RecSearchPacing, BatchesArriveInOrderAndTheListEndsAtItsMark)
{
    std::future<int> result = StartDaySearch();
    const protocol::COMM_HEAD request = protocol::decode_comm_head(channel.WaitRequest().data());
    EXPECT_EQ(request.command, CMD_REC_STATUS_OF_DAY);
    EXPECT_EQ(request.param1, 0);
    EXPECT_EQ(request.param2, 3);
    EXPECT_EQ(request.length, 4);
    // Each Feed returns only once the search has taken the batch.
    EXPECT_EQ(channel.Feed(DayBatch({1, 2})), 0);
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(items.size(), 2u);
    }
    // 0x800000 is above the mark, so the list ends with it and the 5 is never delivered. That
    // gives four items: 1, 2, 3 and 0x800000.
    EXPECT_EQ(channel.Feed(DayBatch({3, 0x800000, 5})), 0);
    EXPECT_EQ(result.get(), 0);
    // Reading items without the lock is ordered after the search thread by result.get().
    EXPECT_EQ(items.size(), 4u);
}

TEST_F(RecSearchPacing, SecondSearchWhileOneRunsGivesOne)
{
    std::future<int> first = StartDaySearch();
    channel.WaitRequest();
    // A second search on the same object fails at once while the first is still waiting for
    // batches.
    EXPECT_EQ(search->Search(CMD_SEARCH_REC_NVS, true, {}, [](const uint8_t*, int) {}), SNET_RET_FAILED);
    channel.Feed(DayBatch({0x800000}));
    EXPECT_EQ(first.get(), 0);
}

TEST_F(RecSearchPacing, EmptyBatchOrRefusalEndsWithItsResultAndNoCallback)
{
    size_t requests = 0;
    // An empty batch ends the search with the header's result: 0 in one case and 7 in the other.
    for (int32_t result : {0, 7}) {
        SCOPED_TRACE(result);
        std::future<int> running = StartDaySearch();
        // The channel keeps every request, so the second loop must wait for the second one.
        channel.WaitRequest(++requests);
        channel.Feed(Message(CMD_REC_STATUS_OF_DAY, {}, 0, 0, 0, result));
        EXPECT_EQ(running.get(), result);
        EXPECT_TRUE(items.empty());
    }
}

TEST_F(RecSearchPacing, BatchCutInsideAnEntryEndsTheSearchAsFailedWithWhatItHolds)
{
    std::future<int> running = StartDaySearch();
    channel.WaitRequest();
    EXPECT_EQ(channel.Feed(DayBatch({1})), 0);
    std::vector<uint8_t> cut = DayBatch({2, 3});
    // The last three bytes are dropped and the header length shrinks to match, leaving entry 3 cut
    // short. The search then holds 1 from the first batch and 2 from this one, and ends as failed.
    cut.resize(cut.size() - 3);
    protocol::COMM_HEAD head = protocol::decode_comm_head(cut.data());
    head.length -= 3;
    protocol::encode_comm_head(head, cut.data());
    channel.Feed(cut);
    EXPECT_EQ(running.get(), SNET_RET_FAILED);
    EXPECT_EQ(items.size(), 2u);
}

TEST_F(RecSearchPacing, CloseReleasesAHeldReceiveThreadAndEndsTheSearch)
{
    // The consumer is still busy with the first entry, so the feeding
    // thread waits for it; a close lets that thread go and ends the search.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    onItem = [&] {
        entered.set_value();
        released.wait();
    };
    std::future<int> running = StartDaySearch();
    channel.WaitRequest();
    search->m_open.store(1);
    // Feed runs on its own thread because it holds until the search takes the batch, and the
    // search is stuck in onItem.
    std::future<int> fed = std::async(std::launch::async, [&] { return channel.Feed(DayBatch({1})); });
    entered.get_future().wait();
    search->Close();
    // Feed returns 0 after Close, while the consumer is still blocked inside the hook.
    EXPECT_EQ(fed.get(), 0);
    release.set_value();
    EXPECT_EQ(running.get(), SNET_RET_CONNECTION_LOST);
}

}  // namespace
