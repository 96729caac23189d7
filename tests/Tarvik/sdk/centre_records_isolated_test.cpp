// Record searches and record files of a device registered with the centre:
// asked for over the main connection, served on the connection the device
// opens back, and from then on ordinary search and file handles; the 128
// file slots of a device.
#include <cstring>
#include <string>
#include <vector>

#include "Tarvik/RecFileObj.h"
#include "Tarvik/transport/ChannelKinds.h"
#include "centre_fixture.h"
#include "devsim/video/record_file.h"
#include "tests/Tarvik/records/recording_fixture.h"

using namespace tarvik_test;
using devsim::video::pack_time;

namespace {

const auto* const kCentre = ::testing::AddGlobalTestEnvironment(new CentreEnvironment);

class CentreRecords : public CentreTest {
protected:
    devsim::video::CentreDevice& RegisterWithRecordings(int32_t id)
    {
        auto config = DeviceConfig(id);
        config.server.recording_stream = RECORDING_STREAM;
        return Register(config);
    }
    const devsim::video::RecordCatalogue catalogue{RecordingStream()};
};

struct FileRecords {
    std::vector<std::string> names;
};

void SNET_CALL CollectName(void* user, const void* item)
{
    static_cast<FileRecords*>(user)->names.emplace_back(static_cast<const char*>(item));
}

TEST_F(CentreRecords, ASearchOverTheBackConnectionGivesTheDaysRecordings)
{
    StartCentre();
    auto& device = RegisterWithRecordings(8701);
    SNET_HANDLE search = nullptr;
    ASSERT_EQ(SNET_CS_OpenSearchRecInfo(8701, &search), SNET_RET_OK);

    FileRecords got;
    SNET_REC_FILE_COND cond{};
    cond.user = &got;
    cond.value264 = static_cast<int32_t>(pack_time({2017, 6, 15, 0, 0, 0}));
    cond.callback = CollectName;
    ASSERT_EQ(SNET_SearchRecFile(search, &cond), SNET_RET_OK);
    const std::vector<std::string> expected{catalogue.recordings()[0].name, catalogue.recordings()[1].name};
    EXPECT_EQ(got.names, expected);
    // Asked on the connection the device opened for the search; no opening
    // request gave a session value.
    const auto request = device.journal().wait_message(tarvik::CMD_SEARCH_REC_FILE, 5000);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->connection_type, tarvik::CMD_CS_REC_SEARCH);
    EXPECT_EQ(request->head.param1, 0);
    EXPECT_EQ(request->head.param2, 3);

    SNET_HANDLE again = nullptr;
    EXPECT_EQ(SNET_CS_OpenSearchRecInfo(8701, &again), SNET_RET_OK);
    EXPECT_EQ(again, search);
    EXPECT_EQ(device.requests(tarvik::CMD_CS_REC_SEARCH), 1u);
    // Closed, the next request asks the device for a new one.
    EXPECT_EQ(SNET_CloseSearchRecInfo(search), SNET_RET_OK);
    ASSERT_EQ(SNET_CS_OpenSearchRecInfo(8701, &again), SNET_RET_OK);
    EXPECT_EQ(device.requests(tarvik::CMD_CS_REC_SEARCH), 2u);
    EXPECT_EQ(SNET_CloseSearchRecInfo(again), SNET_RET_OK);
}

SNET_PLAYBACK_RECORD Playback(Played& played, int32_t recording)
{
    SNET_PLAYBACK_RECORD playback{};
    playback.value[0] = recording;
    playback.value[3] = 1;  // media packets, assembled into frames
    playback.user = &played;
    playback.dataCallback = OnPlayed;
    playback.extra = kPlayedExtra;
    return playback;
}

size_t FilesAttached(int32_t id)
{
    tarvik::DeviceRef device = tarvik::CNetClientApp::Instance().CentreServer().QueryDeviceObj(id);
    size_t n = 0;
    for (tarvik::CsSlot& slot : device->m_files)
        n += slot.Get() ? 1 : 0;
    return n;
}

TEST_F(CentreRecords, AFilePlaysItsRecordingInFramesThatDecode)
{
    StartCentre();
    auto& device = RegisterWithRecordings(8801);
    const size_t total = catalogue.recordings()[0].frames.size();
    Played played;
    const SNET_PLAYBACK_RECORD playback = Playback(played, 0);
    SNET_HANDLE file = nullptr;
    ASSERT_EQ(SNET_CS_OpenFile(8801, &playback, &file), SNET_RET_OK);
    const auto open = device.journal().wait_message(tarvik::CMD_FILE_OPEN_EX, 5000);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->connection_type, tarvik::CMD_CS_REC_FILE);
    EXPECT_EQ(open->head.param2, 3);
    ASSERT_EQ(open->payload.size(), 16u);
    EXPECT_EQ(open->payload[12], 1);

    // A playback control of its own, as on any pushed file.
    ASSERT_EQ(SNET_SpeedFile(file, 1000, 0, 0), SNET_RET_OK);
    ASSERT_TRUE(played.WaitFor(total));
    std::vector<std::vector<uint8_t>> frames;
    {
        std::lock_guard<std::mutex> guard(played.lock);
        frames = played.items;
        EXPECT_FALSE(played.wrongHandle);
        EXPECT_EQ(played.file, file);
        for (int32_t kind : played.kinds)
            EXPECT_EQ(kind, SNET_FILE_DATA_FRAME);
    }
    const std::vector<uint8_t> stream = RecordingStream();
    EXPECT_EQ(RecordFrames(frames), stream);

    // A recording the device does not have gives its result, and leaves
    // neither a handle nor a taken slot behind.
    Played none;
    const SNET_PLAYBACK_RECORD missing = Playback(none, 99);
    SNET_HANDLE other = nullptr;
    EXPECT_EQ(SNET_CS_OpenFile(8801, &missing, &other), devsim::video::RESULT_NO_RECORDING);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(FilesAttached(8801), 1u);

    EXPECT_EQ(SNET_CloseFile(file), SNET_RET_OK);
    EXPECT_EQ(FilesAttached(8801), 0u);
    EXPECT_EQ(Inbox::Instance().Count(QZMSG_RECFILE_CLOSE), 0u);

    if (!HaveFfprobe())
        GTEST_SKIP() << "ffprobe is not installed";
    EXPECT_EQ(DecodedFrames(RecordFrames(frames), "centre"), static_cast<int>(total));
}

TEST_F(CentreRecords, WithEveryFileSlotInUseTheDeviceIsNotAsked)
{
    StartCentre();
    auto& device = RegisterWithRecordings(8901);
    {
        tarvik::DeviceRef record = tarvik::CNetClientApp::Instance().CentreServer().QueryDeviceObj(8901);
        ASSERT_TRUE(record);
        for (tarvik::CsSlot& slot : record->m_files)
            ASSERT_TRUE(slot.Attach(std::make_shared<tarvik::CRecFileObj>()));
    }
    Played played;
    const SNET_PLAYBACK_RECORD playback = Playback(played, 0);
    SNET_HANDLE file = nullptr;
    EXPECT_EQ(SNET_CS_OpenFile(8901, &playback, &file), SNET_RET_NO_OBJECT);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(device.requests(tarvik::CMD_CS_REC_FILE), 0u);

    // One slot free again: the file takes that one.
    const int freed = 77;
    tarvik::DeviceRef record = tarvik::CNetClientApp::Instance().CentreServer().QueryDeviceObj(8901);
    record->m_files[freed].Detach();
    ASSERT_EQ(SNET_CS_OpenFile(8901, &playback, &file), SNET_RET_OK);
    EXPECT_EQ(device.requests(tarvik::CMD_CS_REC_FILE), 1u);
    ASSERT_TRUE(record->m_files[freed].Get());
    EXPECT_EQ(record->m_files[freed].Get()->Handle(), file);
    EXPECT_EQ(SNET_CloseFile(file), SNET_RET_OK);
}

}  // namespace
