/*
 * Tests CHRawStream::Gather, which passes a list of pieces through a caller's 65536-byte block to
 * a write callback in chunks of at most 65535 bytes. Also tests WriteAll, which sends one chunk on
 * a socket and reports time-out, oversize and a closed peer as distinct error codes.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <string>
#include <vector>

#include "Tarvik/zelmar/CHRawStream.h"
#include "Tarvik/zelmar/ErrorCodes.h"
#include "platform/socket.h"

using namespace ZELMAR;

namespace {

// Each byte depends on its index and the seed, so a piece written out of order or twice shows up
// in the byte comparison.
std::string Pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 31 + seed);
    return s;
}

struct Writes {
    std::vector<size_t> sizes;
    std::string bytes;
    int failAt = -1;  // index of the write that fails
};

int Gather(const std::vector<std::string>& pieces, Writes& writes)
{
    std::vector<const void*> pointers;
    std::vector<size_t> lengths;
    for (const std::string& piece : pieces) {
        pointers.push_back(piece.data());
        lengths.push_back(piece.size());
    }
    std::vector<char> block(65536);
    return CHRawStream::Gather(pointers, lengths, block.data(), [&](const char* data, size_t length) {
        if (static_cast<int>(writes.sizes.size()) == writes.failAt)
            return ERR_SEND_TIMEOUT;
        writes.sizes.push_back(length);
        writes.bytes.append(data, length);
        return 0;
    });
}

}  // namespace

TEST(CHRawStream, GathersPiecesIntoAsFewWritesAsPossible)
{
    // The write sizes follow from the 65535-byte limit: 200000 = 3 * 65535 + 3395, and 28 + 65535
    // = 65563 splits into 65535 and 28. Two empty pieces produce no write at all.
    struct Case {
        const char* name;
        std::vector<size_t> pieces;
        std::vector<size_t> writes;
    } cases[] = {
        {"one large message", {200000}, {65535, 65535, 65535, 3395}},
        {"header and payload", {28, 1000}, {1028}},
        {"exactly one piece", {65535}, {65535}},
        {"header and a payload crossing a piece", {28, 65535}, {65535, 28}},
        {"empty pieces", {0, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> pieces;
        std::string all;
        for (size_t n : c.pieces) {
            pieces.push_back(Pattern(n, static_cast<int>(pieces.size())));
            all += pieces.back();
        }
        Writes writes;
        EXPECT_EQ(Gather(pieces, writes), 0);
        EXPECT_EQ(writes.sizes, c.writes);
        EXPECT_EQ(writes.bytes, all);
    }
}

TEST(CHRawStream, GatherStopsAtTheFirstFailedWrite)
{
    Writes writes;
    writes.failAt = 1;
    // With failAt set to 1, the first 65535-byte chunk goes through and the second fails. Gather
    // returns that error and makes no third call.
    EXPECT_EQ(Gather({Pattern(200000, 1)}, writes), ERR_SEND_TIMEOUT);
    EXPECT_EQ(writes.sizes, std::vector<size_t>{65535});

    std::vector<char> block(65536);
    EXPECT_EQ(CHRawStream::Gather({nullptr}, {5}, block.data(), [](const char*, size_t) { return 0; }),
              ERR_NULL_OBJECT);
}

TEST(CHRawStream, WriteAllReportsTimeOutAndBrokenConnection)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    platform::Socket writer(fds[0]), reader(fds[1]);
    // A 4096-byte send buffer and a 50 ms send time-out make an unread socket pair fill within a
    // few writes. The loop is capped at 64 tries, so it cannot spin forever.
    platform::set_send_buffer(writer.fd(), 4096);
    platform::set_send_timeout(writer.fd(), 50);
    std::string piece = Pattern(65535, 3);
    // Nobody reads: the buffers fill and the writer gives up after the time-out.
    int rc = 0;
    for (int i = 0; i < 64 && rc == 0; ++i)
        rc = CHRawStream::WriteAll(writer.fd(), piece.data(), piece.size());
    EXPECT_EQ(rc, ERR_SEND_TIMEOUT);
    // 65536 is one byte over the 65535 limit.
    EXPECT_EQ(CHRawStream::WriteAll(writer.fd(), piece.data(), 65536), ERR_TOO_LONG);
    reader.close();
    EXPECT_EQ(CHRawStream::WriteAll(writer.fd(), piece.data(), 10), ERR_IO);
}
