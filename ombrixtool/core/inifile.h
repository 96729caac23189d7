#pragma once
// One private-profile (ini) file of the management tool.

#include <mutex>
#include <string>

class CIniFile {
public:
    CIniFile() = default;
    explicit CIniFile(const std::string& path);
    virtual ~CIniFile();

    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    // Copies the value of key in section into out (at most size - 1 bytes and a
    // NUL) and returns the number of bytes copied; def when the key is missing.
    // Without a path nothing is read: returns 0 and leaves out untouched.
    virtual int ReadString(const char* section, const char* key, const char* def, char* out, int size);

    // The value read as the profile functions read integers (optional sign,
    // decimal or 0x hex digits); def when the key is missing or no path is set.
    virtual int ReadInt(const char* section, const char* key, int def);

    // Points the object at another file. An empty or null path clears it.
    virtual void SetPath(const char* path);

    bool HasPath() const;
    std::string Path() const;

private:
    // Lookups run on worker threads while the window thread may still be
    // starting up, so the path is copied under a lock before each read.
    mutable std::mutex m_lock;
    std::string m_path;
    bool m_hasPath = false;
};
