/*
 * Checks that platform::program_dir reports the absolute directory holding the running test
 * binary, with no trailing slash, and that an override replaces it until an empty override
 * restores it.
 */
#include "platform/program_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace {

TEST(ProgramDir, IsTheDirectoryOfThisExecutable) {
    const std::string dir = platform::program_dir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
    EXPECT_NE(dir.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / "platform_program_dir_test"));
}

TEST(ProgramDir, OverrideReplacesAndEmptyRestores) {
    const std::string real = platform::program_dir();
    platform::set_program_dir_override("/opt/ombrix/");
    EXPECT_EQ(platform::program_dir(), "/opt/ombrix");
    // A trailing slash on the override is dropped, except when the override is the root itself.
    platform::set_program_dir_override("/");
    EXPECT_EQ(platform::program_dir(), "/");
    platform::set_program_dir_override("");
    EXPECT_EQ(platform::program_dir(), real);
}

}  // namespace
