// Start-up and its settings: the debug settings file with its defaults, the
// local address that must be one of the host's, and a host without any
// IPv4 address (run a second time in a namespace whose loopback is down).
#include <arpa/inet.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Tarvik.h"
#include "Tarvik/NetClientApp.h"
#include "platform/address.h"

namespace {

using tarvik::CNetClientApp;

// Tests what SNET_Startup reads and chooses at start-up, seen through the CNetClientApp singleton.
// The fixture makes a directory named after the process id and points TARVIK_SYSDIR at it, so the
// settings file is looked for there. On teardown it calls SNET_Cleanup, unsets the variable and
// deletes the directory, so each test starts afresh. HostHasIpv4 splits the tests: the first three
// skip on a host without an IPv4 address, and the last skips on a host that has one. A local
// address that is not among HostAddresses falls back to the first host address. With no IPv4
// address at all, Startup and search both fail.
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() / ("tarvik-sysdir-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        ::setenv("TARVIK_SYSDIR", m_dir.c_str(), 1);
    }
    void TearDown() override
    {
        SNET_Cleanup();
        ::unsetenv("TARVIK_SYSDIR");
        std::filesystem::remove_all(m_dir);
    }
    bool HostHasIpv4() const { return !platform::local_ipv4_addresses(true).empty(); }
    std::filesystem::path m_dir;
};

TEST_F(Settings, AMissingFileGivesTheDefaults)
{
    if (!HostHasIpv4())
        GTEST_SKIP() << "no IPv4 address here";
    ASSERT_EQ(SNET_Startup(nullptr, 1, 0, 0, 0, nullptr), SNET_RET_OK);
    CNetClientApp& app = CNetClientApp::Instance();
    EXPECT_EQ(app.ThreadEndTimeoutMs(), 30000);
    EXPECT_EQ(app.SendTimeoutMs(), 2000);
    EXPECT_EQ(app.Debug().level, 3);
    EXPECT_EQ(app.Debug().realTime, 1);
    EXPECT_EQ(app.Debug().logName, "c:\\func.log");
}

TEST_F(Settings, TheFileInTheSystemDirectoryIsRead)
{
    if (!HostHasIpv4())
        GTEST_SKIP() << "no IPv4 address here";
    std::ofstream(m_dir / "ZOVazEdovov.ini") << "[TIMEOUT]\r\nENDTHREAD=1234\r\nSEND=700\r\n[DEBUG]\r\nLEVEL=5\r\n"
                                                "LOGNAME=/tmp/x.log\r\n";
    ASSERT_EQ(SNET_Startup(nullptr, 1, 0, 0, 0, nullptr), SNET_RET_OK);
    CNetClientApp& app = CNetClientApp::Instance();
    EXPECT_EQ(app.ThreadEndTimeoutMs(), 1234);
    EXPECT_EQ(app.SendTimeoutMs(), 700);
    EXPECT_EQ(app.Debug().level, 5);
    EXPECT_EQ(app.Debug().open, 0);
    EXPECT_EQ(app.Debug().logName, "/tmp/x.log");
}

TEST_F(Settings, ALocalAddressThatIsNotTheHostsGivesWayToTheFirstOne)
{
    if (!HostHasIpv4())
        GTEST_SKIP() << "no IPv4 address here";
    ASSERT_EQ(SNET_Startup(nullptr, 1, 0, 0, 0, "10.200.3.4"), SNET_RET_OK);
    const auto hosts = CNetClientApp::Instance().HostAddresses();
    ASSERT_FALSE(hosts.empty());
    EXPECT_EQ(CNetClientApp::Instance().LocalAddress(), hosts.front());
    EXPECT_NE(CNetClientApp::Instance().LocalAddress(), inet_addr("10.200.3.4"));
}

TEST_F(Settings, AHostWithoutAnyIpv4AddressCannotStart)
{
    if (HostHasIpv4())
        GTEST_SKIP() << "this host has an IPv4 address";
    EXPECT_EQ(SNET_Startup(nullptr, 1, 0, 0, 0, nullptr), SNET_RET_FAILED);
    EXPECT_EQ(SNET_SearchAllServer(1000, nullptr), SNET_RET_FAILED) << "no discovery object";
}

}  // namespace
