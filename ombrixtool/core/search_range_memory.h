#pragma once
// The range and thread count of the last "Search Device", kept in section
// "SEARCH" of the tool settings file, so that the next search starts where
// the installer left off instead of at the default public range again.

#include <string>

struct SearchRangeMemory {
    std::string begin = "172.168.2.1";
    std::string end = "172.168.2.255";
    std::string threads = "100";

    // The defaults above for keys never written.
    static SearchRangeMemory Read(const std::string& settingsFile);
    bool Write(const std::string& settingsFile) const;
};
