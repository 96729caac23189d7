/*
 * Loads and stores the remembered search range and thread count under keys BeginAddr, EndAddr and
 * ThreadCount of section "SEARCH".
 */
#include "ombrixtool/core/search_range_memory.h"

#include "platform/profile.h"

namespace {
constexpr const char* kSection = "SEARCH";
}

SearchRangeMemory SearchRangeMemory::Read(const std::string& settingsFile) {
    SearchRangeMemory memory;
    memory.begin = platform::get_profile_string(kSection, "BeginAddr", memory.begin, settingsFile);
    memory.end = platform::get_profile_string(kSection, "EndAddr", memory.end, settingsFile);
    memory.threads = platform::get_profile_string(kSection, "ThreadCount", memory.threads, settingsFile);
    return memory;
}

bool SearchRangeMemory::Write(const std::string& settingsFile) const {
    const char* path = settingsFile.c_str();
    bool ok = platform::write_profile_string(kSection, "BeginAddr", begin.c_str(), path);
    // Each write runs even after an earlier one failed, since the call comes before && ok; the
    // result is false if any failed.
    ok = platform::write_profile_string(kSection, "EndAddr", end.c_str(), path) && ok;
    return platform::write_profile_string(kSection, "ThreadCount", threads.c_str(), path) && ok;
}
