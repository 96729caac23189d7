#pragma once
// One gate as the tool keeps it, in the device list and in the logged-in list.

#include <cstdint>
#include <string>

// Longest texts a record holds (the fields were 60-, 32- and 32-byte arrays).
constexpr std::size_t DEVICE_ADDRESS_MAX = 59;
constexpr std::size_t DEVICE_USERNAME_MAX = 31;
constexpr std::size_t DEVICE_PASSWORD_MAX = 31;

struct DeviceRecord {
    std::string address;   // the record's key everywhere, compared exactly
    std::string userName;  // for the gate's HTTP interface
    std::string password;
    std::int32_t deviceId = 0;   // set from the gate's GetSysParam answer
    std::uint8_t deviceType = 0;  // index into the device dialog's type list; never stored
    // The config.ini entry ("DEVICEIP<entry>") the record came from or was
    // written to, so that edits reach that entry whatever the row order is.
    // 0 while the record is not in the file.
    int entry = 0;
};
