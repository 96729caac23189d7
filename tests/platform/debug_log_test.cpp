/*
 * Tests the debug log gate. Text from either source is emitted only when OMBRIX_DEBUG or
 * TARVIK_DEBUG names a sink, or when a capture callback is installed. The environment is read
 * again only by debug_reload_environment, so each setenv here is followed by that call. The value
 * "stderr" sends lines to standard error, and a file path appends to that file. The fixture clears
 * both variables and the capture around each test and removes its temporary directory.
 */
#include "platform/debug_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::DebugSource;

// Returns the whole file as one string, read through the stream buffer, so line ends pass through
// as stored.
std::string read_all(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class DebugLog : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the directory name keeps concurrent test processes apart.
        dir_ = std::filesystem::temp_directory_path() / ("debug_log_test." + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        unsetenv("OMBRIX_DEBUG");
        unsetenv("TARVIK_DEBUG");
        platform::debug_reload_environment();
    }
    void TearDown() override {
        platform::set_debug_capture({});
        unsetenv("OMBRIX_DEBUG");
        unsetenv("TARVIK_DEBUG");
        platform::debug_reload_environment();
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
};

TEST_F(DebugLog, SilentUnlessTheEnvironmentAsks) {
    EXPECT_FALSE(platform::debug_enabled(DebugSource::Ombrix));
    EXPECT_FALSE(platform::debug_enabled(DebugSource::Tarvik));
    testing::internal::CaptureStderr();
    platform::debug_output(DebugSource::Ombrix, "nobody hears this");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Enabling one source leaves the other silent: the Ombrix text below never reaches stderr.
    setenv("TARVIK_DEBUG", "stderr", 1);
    platform::debug_reload_environment();
    EXPECT_FALSE(platform::debug_enabled(DebugSource::Ombrix));
    EXPECT_TRUE(platform::debug_enabled(DebugSource::Tarvik));
    testing::internal::CaptureStderr();
    platform::debug_output(DebugSource::Ombrix, "gate text");
    platform::debug_printf(DebugSource::Tarvik, "SNET_OpenPicture handle = %x errCode = %x", 0xab, 100);
    // Formatting follows printf rules, so %x prints 0xab as ab and 100 as 64, and the message gets
    // one trailing newline.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "SNET_OpenPicture handle = ab errCode = 64\n");
}

TEST_F(DebugLog, FileSinkAppendsOneLinePerText) {
    const std::string path = (dir_ / "gate.log").string();
    std::ofstream(path) << "earlier\n";
    setenv("OMBRIX_DEBUG", path.c_str(), 1);
    platform::debug_reload_environment();
    platform::debug_output(DebugSource::Ombrix, "OmbrixAPI:2024/01/02 03:04:05 first");
    // Text that already ends in a newline gets no second one. The earlier line is kept because the
    // sink appends.
    platform::debug_output(DebugSource::Ombrix, "second\n");
    platform::debug_printf(DebugSource::Ombrix, "%s", std::string(300, 'x').c_str());  // no length limit
    EXPECT_EQ(read_all(path), "earlier\nOmbrixAPI:2024/01/02 03:04:05 first\nsecond\n" + std::string(300, 'x') + "\n");
}

TEST_F(DebugLog, CaptureSeesBothSourcesFromManyThreads) {
    std::mutex m;
    std::vector<std::pair<DebugSource, std::string>> seen;
    // A capture counts as enabled with no environment variable set. It is called on whichever
    // thread logs, so the lambda locks its own state.
    platform::set_debug_capture([&](DebugSource s, std::string_view t) {
        std::lock_guard lock(m);
        seen.emplace_back(s, std::string(t));
    });
    EXPECT_TRUE(platform::debug_enabled(DebugSource::Ombrix));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                platform::debug_printf(t % 2 ? DebugSource::Tarvik : DebugSource::Ombrix, "t%d i%d", t, i);
        });
    for (auto& t : threads) t.join();
    platform::set_debug_capture({});
    // 4 threads of 50 lines give 200 entries. Odd t logs as Tarvik, so 2 threads and 100 lines are
    // Tarvik.
    ASSERT_EQ(seen.size(), 200u);
    int tarvik = 0;
    for (const auto& [source, text] : seen) {
        EXPECT_EQ(text[0], 't');
        tarvik += source == DebugSource::Tarvik;
    }
    EXPECT_EQ(tarvik, 100);
}

}  // namespace
