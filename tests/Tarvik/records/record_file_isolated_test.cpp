// Record files through the exports against the simulated server: a recording
// found by a search is pulled frame by frame and block by block and what was
// read is decoded by ffprobe; the pull requests, their checks and the close
// sequence; playback pushed as raw-data records with a seek, a speed change
// and steps; the close message of a playback whose connection is lost.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Tarvik/transport/ChannelKinds.h"
#include "devsim/video/record_file.h"
#include "recording_fixture.h"

using namespace tarvik_test;

namespace {

// The global environment is registered during static initialisation. The variable only keeps the
// call.
const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// Reads 4 bytes by memcpy, so p need not be aligned. The value comes out in host byte order.
uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

class RecordFileExport : public RecordingServerTest {
protected:
    void TearDown() override
    {
        // Closes each handle still listed. Tests that close a handle themselves first remove it
        // from m_files, so no handle is closed twice.
        for (SNET_HANDLE h : m_files)
            EXPECT_EQ(SNET_CloseFile(h), SNET_RET_OK);
        RecordingServerTest::TearDown();
    }
    int OpenPull(const std::string& name, SNET_HANDLE* h, SNET_FILE_OPEN_RECORD* record)
    {
        // Zeroing supplies the NUL, because only the name's characters are copied into request.
        // The name must fit request.
        std::memset(record, 0, sizeof *record);
        std::memcpy(record->request, name.data(), name.size());
        const int rc = SNET_OpenFile("127.0.0.1", m_server->port(), "text", "admin", "admin", record, h);
        // Only successful opens are listed for TearDown.
        if (rc == SNET_RET_OK)
            m_files.push_back(*h);
        return rc;
    }
    // The four values are, in order: recording, raw flag, first frame and media packets. OnPlayed
    // receives &played as its user pointer.
    SNET_HANDLE OpenPush(Played& played, int32_t rawFlag, int32_t recording = 0, int32_t firstFrame = 0,
                         int32_t mediaPackets = 0)
    {
        SNET_PLAYBACK_RECORD playback{};
        playback.value[0] = recording;
        playback.value[1] = rawFlag;
        playback.value[2] = firstFrame;
        playback.value[3] = mediaPackets;
        playback.user = &played;
        playback.dataCallback = OnPlayed;
        playback.extra = kPlayedExtra;
        SNET_HANDLE h = nullptr;
        // EXPECT is used because ASSERT cannot appear in a function that returns a value. A failed
        // open returns a null handle, which is not listed.
        EXPECT_EQ(SNET_OpenFileEx("127.0.0.1", m_server->port(), "", "admin", "admin", &playback, &h), SNET_RET_OK);
        if (h)
            m_files.push_back(h);
        return h;
    }
    std::vector<SNET_HANDLE> m_files;
};

TEST_F(RecordFileExport, RecordingReadFrameByFrameAndByBlocksDecodes)
{
    StartRecordingServer();
    const auto& recording = catalogue.recordings()[0];
    const std::vector<uint8_t> stream = RecordingStream();
    SNET_HANDLE h = nullptr;
    SNET_FILE_OPEN_RECORD record;
    ASSERT_EQ(OpenPull(recording.name, &h, &record), SNET_RET_OK);
    auto open = m_server->wait_message(tarvik::CMD_FILE_OPEN, 1000);
    ASSERT_TRUE(open);
    // The open request carries a 512-byte payload and the server's session value in param1.
    EXPECT_EQ(open->payload.size(), 512u);
    EXPECT_EQ(open->head.param1, m_server->config().session_value);
    // The answer holds the stream size, then the number of frames.
    EXPECT_EQ(U32(record.answer), stream.size());
    EXPECT_EQ(U32(record.answer + 4), recording.frames.size());

    // The buffer is 4 MiB, which must be at least the size of any frame the read can return.
    std::vector<uint8_t> frame(4 << 20);
    std::vector<uint8_t> frames;
    int32_t length = 0;
    int32_t value = -1;
    int32_t count = 0;
    ASSERT_EQ(SNET_ReadFirstFrame(h, frame.data(), &length, &value), SNET_RET_OK);
    while (length > 0) {
        // Frames are numbered from 0 in the order read.
        EXPECT_EQ(value, count);
        frames.insert(frames.end(), frame.begin(), frame.begin() + length);
        ++count;
        ASSERT_EQ(SNET_ReadNextFrame(h, frame.data(), &length, &value), SNET_RET_OK);
    }
    // Past the last frame the server answers with 3 bytes: no frame.
    EXPECT_EQ(value, 0);
    EXPECT_EQ(count, static_cast<int32_t>(recording.frames.size()));
    EXPECT_EQ(frames, stream);

    std::vector<uint8_t> blocks;
    std::vector<uint8_t> block(3000);
    int32_t got = 0;
    do {
        // With size 1000 and count 3, one call returns at most 3000 bytes, the size of block. A
        // got of 0 ends the loop.
        ASSERT_EQ(SNET_ReadFile(h, 1000, 3, block.data(), &got), SNET_RET_OK);
        blocks.insert(blocks.end(), block.begin(), block.begin() + got);
    } while (got > 0);
    EXPECT_EQ(blocks, stream);
    int32_t position = -1;
    int32_t eof = -1;
    EXPECT_EQ(SNET_TellFile(h, &position), SNET_RET_OK);
    // After the block reads, the position equals the stream size and the end-of-file flag is set.
    EXPECT_EQ(position, static_cast<int32_t>(stream.size()));
    EXPECT_EQ(SNET_EofFile(h, &eof), SNET_RET_OK);
    EXPECT_EQ(eof, 1);

    // Skipping only after the protocol checks means those checks still run and count where ffprobe
    // is missing.
    if (!HaveFfprobe())
        GTEST_SKIP() << "ffprobe is not installed";
    EXPECT_EQ(DecodedFrames(frames, "frames"), count);
    EXPECT_EQ(DecodedFrames(blocks, "blocks"), count);
}

TEST_F(RecordFileExport, PullRequestsSendTheirValuesAndCheckTheirReplies)
{
    StartRecordingServer();
    SNET_HANDLE h = nullptr;
    SNET_FILE_OPEN_RECORD record;
    ASSERT_EQ(OpenPull(catalogue.recordings()[1].name, &h, &record), SNET_RET_OK);

    ASSERT_EQ(SNET_SeekFile(h, 100, 0), SNET_RET_OK);
    auto seek = m_server->wait_message(tarvik::CMD_FILE_SEEK, 1000);
    ASSERT_TRUE(seek);
    // The seek request has 3 in param2 and carries the offset, 100, as its payload.
    EXPECT_EQ(seek->head.param2, 3);
    EXPECT_EQ(U32(seek->payload.data()), 100u);
    int32_t position = 0;
    EXPECT_EQ(SNET_TellFile(h, &position), SNET_RET_OK);
    EXPECT_EQ(position, 100);
    // A seek the server refuses gives its result.
    EXPECT_EQ(SNET_SeekFile(h, -1, 0), devsim::video::RESULT_NO_RECORDING);

    // The data comes from the second argument; the fifth is not read.
    const char data[] = "abcdef";
    EXPECT_EQ(SNET_WriteFile(h, data, 3, 2, reinterpret_cast<void*>(0x1)), SNET_RET_OK);
    auto write = m_server->wait_message(tarvik::CMD_FILE_WRITE, 1000);
    ASSERT_TRUE(write);
    // Size 3 times count 2 is six data bytes, so the payload is 4 + 4 + 6 = 14: the two values,
    // then "abcdef".
    ASSERT_EQ(write->payload.size(), 14u);
    EXPECT_EQ(U32(write->payload.data()), 3u);
    EXPECT_EQ(U32(write->payload.data() + 4), 2u);
    EXPECT_EQ(std::string(write->payload.begin() + 8, write->payload.end()), "abcdef");

    int32_t n = 0;
    // A null data pointer is refused. So are size and count whose product is 2^32, and a negative
    // size.
    EXPECT_EQ(SNET_WriteFile(h, nullptr, 3, 2, nullptr), SNET_RET_INVALID);
    EXPECT_EQ(SNET_ReadFile(h, 0x10000, 0x10000, record.request, &n), SNET_RET_INVALID);
    EXPECT_EQ(SNET_ReadFile(h, -1, 1, record.request, &n), SNET_RET_INVALID);
    EXPECT_EQ(SNET_TellFile(h, nullptr), SNET_RET_INVALID);
    EXPECT_EQ(SNET_ReadNextFrame(h, nullptr, &n, &n), SNET_RET_INVALID);

    // Playback controls belong to pushed files.
    EXPECT_EQ(SNET_StepFile(h, 1, 0), SNET_RET_INVALID);
    EXPECT_EQ(SNET_SpeedFile(h, 100, 0, 0), SNET_RET_INVALID);
    EXPECT_EQ(SNET_SeekFileEx(h, 0, 1), SNET_RET_INVALID);
}

TEST_F(RecordFileExport, OpenFailures)
{
    StartRecordingServer();
    SNET_HANDLE h = nullptr;
    SNET_FILE_OPEN_RECORD record;
    // An unknown name returns the server's own result code, not a library code.
    EXPECT_EQ(OpenPull("no such recording", &h, &record), devsim::video::RESULT_NO_RECORDING);
    const uint16_t port = m_server->port();
    // A 64-character third argument is refused before any exchange with the server.
    EXPECT_EQ(SNET_OpenFile("127.0.0.1", port, std::string(64, 't').c_str(), "admin", "admin", &record, &h),
              SNET_RET_INVALID);
    EXPECT_EQ(SNET_OpenFile("127.0.0.1", port, "", "admin", "admin", nullptr, &h), SNET_RET_INVALID);
    // A wrong password gives SNET_RET_REFUSED.
    EXPECT_EQ(SNET_OpenFile("127.0.0.1", port, "", "admin", "nope", &record, &h), SNET_RET_REFUSED);
    EXPECT_EQ(SNET_OpenFileEx("127.0.0.1", port, "", "admin", "admin", nullptr, &h), SNET_RET_INVALID);
    SNET_PLAYBACK_RECORD playback{};
    playback.value[0] = 99;
    EXPECT_EQ(SNET_OpenFileEx("127.0.0.1", port, "", "admin", "admin", &playback, &h),
              devsim::video::RESULT_NO_RECORDING);
    // After a failed push open, the handle stays null.
    EXPECT_EQ(h, nullptr);
}

TEST_F(RecordFileExport, PullCloseSendsItsRequestAndEndsTheConnection)
{
    StartRecordingServer();
    SNET_HANDLE h = nullptr;
    SNET_FILE_OPEN_RECORD record;
    ASSERT_EQ(OpenPull(catalogue.recordings()[0].name, &h, &record), SNET_RET_OK);
    // Cleared so TearDown does not close this handle a second time.
    m_files.clear();
    EXPECT_EQ(SNET_CloseFile(h), SNET_RET_OK);
    auto close = m_server->wait_message(tarvik::CMD_FILE_CLOSE, 1000);
    ASSERT_TRUE(close);
    // The close request carries the session value, and all server connections end within five
    // seconds.
    EXPECT_EQ(close->head.param1, m_server->config().session_value);
    EXPECT_TRUE(m_server->wait_connections_closed(5000));
    int32_t position = 0;
    // Once closed, the handle is refused by later calls.
    EXPECT_EQ(SNET_TellFile(h, &position), SNET_RET_INVALID);
    // Closing a pull file posts no QZMSG_RECFILE_CLOSE message.
    EXPECT_EQ(Inbox::Instance().Count(QZMSG_RECFILE_CLOSE), 0u);
}

TEST_F(RecordFileExport, PlaybackDeliversRecordsThatDecodeWithSeekSpeedAndSteps)
{
    StartRecordingServer();
    const auto& recording = catalogue.recordings()[0];
    const size_t total = recording.frames.size();
    Played played;
    SNET_HANDLE h = OpenPush(played, 0);
    ASSERT_NE(h, nullptr);
    auto open = m_server->wait_message(tarvik::CMD_FILE_OPEN_EX, 1000);
    ASSERT_TRUE(open);
    // The push open carries 16 bytes, matching the four value fields.
    EXPECT_EQ(open->payload.size(), 16u);

    // Faster than real time: four times the normal rate.
    EXPECT_EQ(SNET_SpeedFile(h, 400, 0, 0), SNET_RET_OK);
    auto speed = m_server->wait_message(tarvik::CMD_FILE_SPEED, 1000);
    ASSERT_TRUE(speed);
    // 400 is 0x190, sent little-endian as 0x90, 0x01, 0, 0.
    EXPECT_EQ(speed->payload, (std::vector<uint8_t>{0x90, 0x01, 0, 0}));
    ASSERT_TRUE(played.WaitFor(total));
    std::vector<std::vector<uint8_t>> first;
    {
        std::lock_guard<std::mutex> guard(played.lock);
        first = played.items;
        EXPECT_FALSE(played.wrongHandle);
        EXPECT_EQ(played.file, h);
        for (int32_t kind : played.kinds)
            EXPECT_EQ(kind, SNET_FILE_DATA_RAW);
    }
    for (size_t i = 0; i < total; ++i) {
        // Each item is one record: the 32-bit field at offset 4 is the payload length and the
        // field at 8 is the frame index. The item's size is kRecordHeader plus that length.
        EXPECT_EQ(U32(first[i].data() + 8), i);
        EXPECT_EQ(U32(first[i].data() + 4) + kRecordHeader, first[i].size());
    }
    const std::vector<uint8_t> stream = RecordingStream();
    // RecordFrames joins the records' payloads, which must rebuild the recording stream exactly.
    EXPECT_EQ(RecordFrames(first), stream);

    // Paused, back to frame 25, which the server starts at the key frame
    // before it (20); then steps of two frames and of one.
    ASSERT_EQ(SNET_SpeedFile(h, 0, 0, 0), SNET_RET_OK);
    ASSERT_EQ(SNET_SeekFileEx(h, 25, 1), SNET_RET_OK);
    auto seek = m_server->wait_message(tarvik::CMD_FILE_SEEK_EX, 1000);
    ASSERT_TRUE(seek);
    // The third argument, 1, is sent first, then the frame, 25.
    EXPECT_EQ(seek->payload, (std::vector<uint8_t>{1, 0, 0, 0, 25, 0, 0, 0}));
    ASSERT_EQ(SNET_StepFile(h, 2, 0), SNET_RET_OK);
    auto step = m_server->wait_message(tarvik::CMD_FILE_STEP, 1000);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->payload, (std::vector<uint8_t>{2, 0, 0, 0}));
    // A step of two delivers two records and a step of one delivers one more. Their indices are
    // 20, 21 and 22, starting at the key frame.
    ASSERT_TRUE(played.WaitFor(total + 2));
    ASSERT_EQ(SNET_StepFile(h, 1, 0), SNET_RET_OK);
    ASSERT_TRUE(played.WaitFor(total + 3));
    {
        std::lock_guard<std::mutex> guard(played.lock);
        ASSERT_EQ(played.items.size(), total + 3);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(U32(played.items[total + i].data() + 8), 20 + i);
        // Byte 3 of a record's header holds the frame kind, and the first record after the seek is
        // a key frame.
        EXPECT_EQ(played.items[total][3], SNET_FRAME_KEY);
    }

    if (!HaveFfprobe())
        GTEST_SKIP() << "ffprobe is not installed";
    EXPECT_EQ(DecodedFrames(RecordFrames(first), "played"), static_cast<int>(total));
}

TEST_F(RecordFileExport, PlaybackInMediaPacketsDeliversAssembledFramesThatDecode)
{
    StartRecordingServer();
    const size_t total = catalogue.recordings()[0].frames.size();
    Played played;
    // Setting the media-packet value to 1 makes items arrive as assembled frames, reported as
    // SNET_FILE_DATA_FRAME. 1000 is ten times the normal rate.
    SNET_HANDLE h = OpenPush(played, 0, 0, 0, 1);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(SNET_SpeedFile(h, 1000, 0, 0), SNET_RET_OK);
    ASSERT_TRUE(played.WaitFor(total));
    std::vector<std::vector<uint8_t>> frames;
    {
        std::lock_guard<std::mutex> guard(played.lock);
        frames = played.items;
        for (int32_t kind : played.kinds)
            EXPECT_EQ(kind, SNET_FILE_DATA_FRAME);
    }
    // Each frame is the server's record: its header, then the access unit.
    for (size_t i = 0; i < total; ++i)
        EXPECT_EQ(U32(frames[i].data() + 8), i);
    EXPECT_EQ(RecordFrames(frames), RecordingStream());
    if (!HaveFfprobe())
        GTEST_SKIP() << "ffprobe is not installed";
    EXPECT_EQ(DecodedFrames(RecordFrames(frames), "assembled"), static_cast<int>(total));
}

TEST_F(RecordFileExport, RawPlaybackHandsOnTheBlocksAsTheyCame)
{
    StartRecordingServer();
    const size_t total = catalogue.recordings()[0].frames.size();
    Played played;
    // A raw flag of 1 makes items arrive as the server's blocks, not split into records.
    SNET_HANDLE h = OpenPush(played, 1);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(SNET_SpeedFile(h, 1000, 0, 0), SNET_RET_OK);
    // Every frame's record comes in blocks of at most 1500 bytes; put
    // together they are the records, whose frames are the stream.
    const std::vector<uint8_t> stream = RecordingStream();
    std::vector<uint8_t> joined;
    size_t frames = 0;
    size_t taken = 0;
    while (frames < total) {
        // Waits for at least one block beyond those already joined.
        ASSERT_TRUE(played.WaitFor(taken + 1));
        std::lock_guard<std::mutex> guard(played.lock);
        for (; taken < played.items.size(); ++taken) {
            EXPECT_LE(played.items[taken].size(), devsim::video::PLAYBACK_BLOCK);
            joined.insert(joined.end(), played.items[taken].begin(), played.items[taken].end());
        }
        // Count the whole records gathered so far.
        frames = 0;
        // Walks the joined bytes record by record, each kRecordHeader plus the length at offset 4.
        // It stops at a record that is not yet complete.
        for (size_t at = 0; at + kRecordHeader <= joined.size();) {
            const size_t whole = kRecordHeader + U32(joined.data() + at + 4);
            if (at + whole > joined.size())
                break;
            at += whole;
            ++frames;
        }
    }
    std::vector<uint8_t> fromRecords;
    // Strips each header and keeps the payload, walking with the same lengths as the count above.
    for (size_t at = 0; at < joined.size();) {
        const size_t n = U32(joined.data() + at + 4);
        fromRecords.insert(fromRecords.end(), joined.begin() + static_cast<long>(at + kRecordHeader),
                           joined.begin() + static_cast<long>(at + kRecordHeader + n));
        at += kRecordHeader + n;
    }
    EXPECT_EQ(fromRecords, stream);
}

TEST_F(RecordFileExport, PlaybackWhoseConnectionIsLostSendsItsRecordOnce)
{
    StartRecordingServer();
    Played played;
    // Opens recording 2 starting at frame 10, so the first record carries index 10.
    SNET_HANDLE h = OpenPush(played, 0, 2, 10);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(played.WaitFor(1));
    {
        std::lock_guard<std::mutex> guard(played.lock);
        EXPECT_EQ(U32(played.items[0].data() + 8), 10u);
    }
    m_server->drop_all();
    auto closed = Inbox::Instance().WaitFor(QZMSG_RECFILE_CLOSE, 1);
    // Dropping the connection posts exactly one close message. Its copy is the
    // SNET_PLAYBACK_RECORD given at open, with its values and user pointer unchanged.
    ASSERT_EQ(closed.size(), 1u);
    SNET_PLAYBACK_RECORD copy;
    ASSERT_EQ(closed[0].copy.size(), sizeof copy);
    std::memcpy(&copy, closed[0].copy.data(), sizeof copy);
    EXPECT_EQ(copy.value[0], 2);
    EXPECT_EQ(copy.value[2], 10);
    EXPECT_EQ(copy.user, &played);
    // A closed push file sends none.
    Played other;
    SNET_HANDLE second = OpenPush(other, 0);
    // Removed from m_files because the test closes this handle itself. The count stays at 1,
    // showing that a caller's close posts no message.
    m_files.pop_back();
    EXPECT_EQ(SNET_CloseFile(second), SNET_RET_OK);
    EXPECT_EQ(Inbox::Instance().Count(QZMSG_RECFILE_CLOSE), 1u);
}

}  // namespace
