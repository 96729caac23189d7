#pragma once
// Section "DEVINFO" of config.ini: the device list as the tool stores it.
//   Count=<n>
//   DEVICEIP<i>=...  USERNAME<i>=...  PASSWORD<i>=...   (i = 1..n)

#include <string>
#include <vector>

#include "ombrixtool/core/device_record.h"

class CDeviceConfigFile {
public:
    explicit CDeviceConfigFile(std::string path);

    const std::string& Path() const { return m_path; }

    // "Count" as the tool has always read it (leading digits; 0 when missing).
    int ReadCount() const;

    // The usable entries 1..Count, in file order, each with its entry number.
    // An entry with an empty field is skipped, and so is one whose address is
    // longer than a record holds: cutting it would make it another address.
    // User names and passwords are cut to the record's size.
    std::vector<DeviceRecord> Load() const;

    bool WriteCount(int count);
    bool WriteEntry(int entry, const DeviceRecord& record);

    // Rewrites the section so that it lists exactly `records` as entries
    // 1..n in the given order. The keys of every older entry are removed
    // first, also those past the old "Count", so no stale entry lingers
    // beyond the new end; other keys of the section stay. "Count" is 0 while
    // the old entries go and then follows each entry as it is written.
    bool Rewrite(const std::vector<DeviceRecord>& records);

private:
    void KeepPrivate() const;

    std::string m_path;
};
