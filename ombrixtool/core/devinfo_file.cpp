/*
 * Reads and writes the DEVINFO section of config.ini through the platform profile functions. Load
 * reads entries 1 to min(Count, highest numbered entry key present), keeps those with all three
 * fields set, and records each one's entry number. Rewrite sets Count to 0, deletes every
 * DEVICEIP, USERNAME and PASSWORD key it finds, then writes the records as entries 1..n, raising
 * Count before each one. Every write first calls KeepPrivate, which narrows an existing file's
 * mode to its owner or creates a missing file with mode 0600.
 */
#include "ombrixtool/core/devinfo_file.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/profile.h"

namespace {

constexpr const char* kSection = "DEVINFO";

std::string Key(const char* name, int entry) { return name + std::to_string(entry); }

// atoi without its undefined overflow: leading blanks, a sign, digits.
int DecimalPrefix(const char* text) {
    errno = 0;
    // strtol saturates at LONG_MIN or LONG_MAX, and the clamps below bring that into int range:
    // with a 64-bit long, "99999999999" gives INT_MAX.
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

std::string Read(const std::string& key, const std::string& path) {
    return platform::get_profile_string(kSection, key, "", path);
}

// Every key name of the section, in file order.
std::vector<std::string> SectionKeys(const std::string& path) {
    std::vector<char> buf(4096);
    for (;;) {
        // With a null key, the call fills buf with NUL-separated key names. A result of size - 2
        // or more is taken as a cut list, so the buffer is doubled and the read repeated.
        std::size_t got = platform::get_profile_string(kSection, nullptr, "", buf.data(), buf.size(), path.c_str());
        if (got + 2 < buf.size())
            break;
        buf.assign(buf.size() * 2, '\0');
    }
    std::vector<std::string> keys;
    // Each name ends with its own NUL, and the empty string after the last name ends the loop.
    for (const char* p = buf.data(); *p != '\0'; p += keys.back().size() + 1)
        keys.emplace_back(p);
    return keys;
}

// The entry number of an entry key ("DEVICEIP12" -> 12), 0 for other keys.
int EntryOfKey(const std::string& key) {
    for (const char* prefix : {"DEVICEIP", "USERNAME", "PASSWORD"}) {
        const std::size_t n = std::char_traits<char>::length(prefix);
        // The key must be longer than the prefix, so a bare "DEVICEIP" gives 0. The prefix is
        // matched without regard to letter case.
        if (key.size() <= n || strncasecmp(key.c_str(), prefix, n) != 0)
            continue;
        int entry = 0;
        for (std::size_t i = n; i < key.size(); ++i) {
            // Any non-digit makes the whole key count as 0. Once entry exceeds 100000000, a
            // further digit is refused before entry * 10 could overflow int. "DEVICEIP12" gives 1,
            // then 12.
            if (key[i] < '0' || key[i] > '9' || entry > 100000000)
                return 0;
            entry = entry * 10 + (key[i] - '0');
        }
        return entry;
    }
    return 0;
}

// The highest entry number any key of the section names. Entries above it
// read as empty, so loops over "Count" need not go further: a damaged
// "Count" of millions then costs nothing.
int HighestEntry(const std::string& path) {
    int highest = 0;
    for (const std::string& key : SectionKeys(path))
        highest = std::max(highest, EntryOfKey(key));
    return highest;
}

std::string CutTo(std::string text, std::size_t max) {
    if (text.size() > max)
        text.resize(max);
    return text;
}

}  // namespace

CDeviceConfigFile::CDeviceConfigFile(std::string path) : m_path(std::move(path)) {}

int CDeviceConfigFile::ReadCount() const {
    char text[32] = {};
    platform::get_profile_string(kSection, "Count", "", text, sizeof text, m_path.c_str());
    return DecimalPrefix(text);
}

std::vector<DeviceRecord> CDeviceConfigFile::Load() const {
    std::vector<DeviceRecord> records;
    // With Count=5 but keys only up to DEVICEIP3, the loop stops at 3. A negative or missing Count
    // loops zero times.
    const int count = std::min(ReadCount(), HighestEntry(m_path));
    for (int i = 1; i <= count; ++i) {
        DeviceRecord record;
        record.address = Read(Key("DEVICEIP", i), m_path);
        record.userName = CutTo(Read(Key("USERNAME", i), m_path), DEVICE_USERNAME_MAX);
        record.password = CutTo(Read(Key("PASSWORD", i), m_path), DEVICE_PASSWORD_MAX);
        if (record.address.empty() || record.userName.empty() || record.password.empty())
            continue;
        if (record.address.size() > DEVICE_ADDRESS_MAX)
            continue;
        // The file's own number is kept even when earlier entries were skipped: a record from
        // DEVICEIP4 keeps entry 4 after DEVICEIP2 was dropped.
        record.entry = i;
        records.push_back(std::move(record));
    }
    return records;
}

// The file holds the gates' passwords in plain text, so it is readable by
// its owner only. Later writes keep the mode of the file they replace.
void CDeviceConfigFile::KeepPrivate() const {
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0) {
        // An existing file that grants group or others any bit loses those bits while the owner
        // bits stay, so 0644 becomes 0600.
        if ((st.st_mode & 077) != 0)
            ::chmod(m_path.c_str(), st.st_mode & 0700);
        return;
    }
    // A missing file is created empty with mode 0600 before the profile write reaches it. O_EXCL
    // leaves alone a file that appeared in the meantime.
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

bool CDeviceConfigFile::WriteCount(int count) {
    KeepPrivate();
    return platform::write_profile_string(kSection, "Count", std::to_string(count).c_str(), m_path.c_str());
}

bool CDeviceConfigFile::WriteEntry(int entry, const DeviceRecord& record) {
    KeepPrivate();
    const char* path = m_path.c_str();
    bool ok = platform::write_profile_string(kSection, Key("DEVICEIP", entry).c_str(), record.address.c_str(), path);
    ok = platform::write_profile_string(kSection, Key("USERNAME", entry).c_str(), record.userName.c_str(), path) && ok;
    ok = platform::write_profile_string(kSection, Key("PASSWORD", entry).c_str(), record.password.c_str(), path) && ok;
    return ok;
}

bool CDeviceConfigFile::Rewrite(const std::vector<DeviceRecord>& records) {
    const int n = static_cast<int>(records.size());
    // Count stays 0 while the keys are removed, so a Load in between reads no entries at all.
    bool ok = WriteCount(0);
    for (const std::string& key : SectionKeys(m_path)) {
        // Only keys with an entry number above 0 are removed, so "Count" and any other key of the
        // section survive. A null value asks the profile writer to delete the key.
        if (EntryOfKey(key) > 0)
            ok = platform::write_profile_string(kSection, key.c_str(), nullptr, m_path.c_str()) && ok;
    }
    for (int k = 1; k <= n; ++k) {
        // Count k is written just ahead of entry k, so a read between the two finds entry k empty
        // and Load skips it.
        ok = WriteCount(k) && ok;
        ok = WriteEntry(k, records[static_cast<std::size_t>(k - 1)]) && ok;
    }
    // ok turns false on any failed write, but the later writes still run.
    return ok;
}
