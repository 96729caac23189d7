// Firmware update through the exports: the simulated server checks every
// piece of the file, journals the file it took and reports its state with
// command 2; the library reports its own progress. The pacing of 5 ms a
// piece is the system's, so the 1 MiB upload takes its five seconds.
#include <cstring>

#include "devsim/video/journal_entries.h"
#include "media_support.h"
#include "tests/Tarvik/sdk/sdk_fixture.h"

using namespace tarvik_test;
using namespace devsim::video;

namespace {

const auto* const kLibrary = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);
constexpr int32_t kUncheckedType = 3;

std::vector<uint8_t> Patterned(size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<uint8_t>((i * 131) ^ (i >> 10));
    return bytes;
}

std::vector<int32_t> Values(int32_t code, size_t count, int timeoutMs = 5000)
{
    std::vector<int32_t> values;
    for (const Delivered& d : Inbox::Instance().WaitFor(code, count, timeoutMs)) {
        SNET_UPDATE_PROGRESS p;
        std::memcpy(&p, d.copy.data(), sizeof p);
        values.push_back(p.value);
    }
    return values;
}

// 1..n, then 100.
std::vector<int32_t> ProgressSteps(int32_t n)
{
    std::vector<int32_t> v;
    for (int32_t i = 1; i <= n; ++i)
        v.push_back(i);
    v.push_back(SNET_UPDATE_DONE);
    return v;
}

class UpdateExport : public ServerTest {
protected:
    // Uploads `file` and waits for the server's final state.
    void Upload(const std::vector<uint8_t>& file, int32_t progressSteps, int timeoutMs)
    {
        const SNET_HANDLE logon = LogonOk();
        TempFile path(file);
        ASSERT_EQ(SNET_Update(logon, kUncheckedType, path.Path().c_str()), SNET_RET_OK);
        if (progressSteps > 1) {
            EXPECT_EQ(SNET_Update(logon, kUncheckedType, path.Path().c_str()), SNET_RET_FAILED)
                << "an upload is running";
        }
        EXPECT_EQ(Values(QZMSG_UPDATE_STATE, 1, timeoutMs), std::vector<int32_t>{SNET_UPDATE_DONE});
        EXPECT_EQ(Values(QZMSG_UPDATE_PROGRESS, progressSteps + 1), ProgressSteps(progressSteps));
        const auto taken = m_server->wait_message(JOURNAL_UPDATE_FILE, 0);
        ASSERT_TRUE(taken.has_value());
        EXPECT_EQ(taken->payload, file);
        EXPECT_EQ(taken->head.param1, static_cast<int32_t>((file.size() + 1023) / 1024)) << "pieces";
        EXPECT_EQ(taken->head.param3, kUncheckedType);
        const auto start = m_server->wait_message(2, 0);
        ASSERT_TRUE(start.has_value());
        EXPECT_EQ(start->head.param1, 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(start->payload.data())), path.Path());
    }
};

// N = (1048576 + 1023) / 102400 = 10: a progress step after every 11 of the
// 1024 pieces, 93 in all; a second update meanwhile is refused.
TEST_F(UpdateExport, OneMebibyteGivesProgressEvery11PiecesAndTheServersDoneOverFiveSeconds)
{
    StartServer();
    Upload(Patterned(1 << 20), 1024 / 11, 15000);
}

TEST_F(UpdateExport, FiftyKilobytesGiveProgressAfterEveryPiece)
{
    StartServer();
    Upload(Patterned(50 * 1024), 50, 5000);
}

TEST_F(UpdateExport, ASessionValueBelow3RefusesEveryUpdate)
{
    VideoServerConfig config;
    config.session_value = 2;
    StartServer(config);
    const SNET_HANDLE logon = LogonOk();
    TempFile path(Patterned(100));
    EXPECT_EQ(SNET_Update(logon, kUncheckedType, path.Path().c_str()), 106);
    EXPECT_EQ(SNET_Update(logon, 0, path.Path().c_str()), 106);
    EXPECT_FALSE(m_server->wait_message(2, 0).has_value()) << "nothing sent";
}

// The server goes away in the middle: the library's progress ends with
// SNET_UPDATE_FAILED instead of stopping without a word.
TEST_F(UpdateExport, AnUploadCutShortEndsItsProgressWithFailed)
{
    StartServer();
    const SNET_HANDLE logon = LogonOk();
    TempFile path(Patterned(1 << 20));
    ASSERT_EQ(SNET_Update(logon, kUncheckedType, path.Path().c_str()), SNET_RET_OK);
    ASSERT_EQ(Values(QZMSG_UPDATE_PROGRESS, 1), std::vector<int32_t>{1});
    m_server->stop();
    std::vector<int32_t> progress{1};
    while (progress.back() != SNET_UPDATE_FAILED && progress.back() != SNET_UPDATE_DONE) {
        const size_t had = progress.size();
        progress = Values(QZMSG_UPDATE_PROGRESS, had + 1);
        ASSERT_GT(progress.size(), had) << "the progress stopped without an end";
    }
    EXPECT_EQ(progress.back(), SNET_UPDATE_FAILED);
}

struct TrailerCase {
    int32_t deviceType;
    uint8_t b5;
    int expected;
};

class UpdateTypeCheck : public UpdateExport, public ::testing::WithParamInterface<TrailerCase> {};

// Type 0 files end in "QZDV" and two bytes; for a device type of 16 or more
// the last byte must be its low byte when that is '0' or '5', else share its
// high four bits.
TEST_P(UpdateTypeCheck, Type0TrailerAgainstTheDeviceType)
{
    const TrailerCase& c = GetParam();
    VideoServerConfig config;
    config.device.device_type = c.deviceType;
    StartServer(config);
    const SNET_HANDLE logon = LogonOk();
    std::vector<uint8_t> file = Patterned(1500);
    for (uint8_t b : std::initializer_list<uint8_t>{'Q', 'Z', 'D', 'V', 0x01, c.b5})
        file.push_back(b);
    TempFile path(file);
    ASSERT_EQ(SNET_Update(logon, 0, path.Path().c_str()), c.expected);
    if (c.expected == SNET_RET_OK) {
        EXPECT_EQ(Values(QZMSG_UPDATE_STATE, 1), std::vector<int32_t>{SNET_UPDATE_DONE});
        const auto taken = m_server->wait_message(JOURNAL_UPDATE_FILE, 0);
        ASSERT_TRUE(taken.has_value());
        EXPECT_EQ(taken->payload, file);
    } else {
        EXPECT_FALSE(m_server->wait_message(2, 0).has_value()) << "nothing sent";
    }
}

INSTANTIATE_TEST_SUITE_P(Update, UpdateTypeCheck,
                         ::testing::Values(TrailerCase{0x35, 0x35, SNET_RET_OK}, TrailerCase{0x35, 0x36, 110},
                                           TrailerCase{0x47, 0x40, SNET_RET_OK}, TrailerCase{0x47, 0x4F, SNET_RET_OK},
                                           TrailerCase{0x47, 0x57, 110}));

}  // namespace
