/*
 * Reads private-profile values through the platform profile functions, with the file path guarded
 * by m_lock. Each read copies the path under the lock and calls the platform outside it, so a
 * SetPath from another thread cannot change the string during a read. Without a path, reads return
 * 0 or def.
 */
#include "ombrixtool/core/inifile.h"

#include "platform/profile.h"

CIniFile::CIniFile(const std::string& path) { SetPath(path.c_str()); }

CIniFile::~CIniFile() = default;

int CIniFile::ReadString(const char* section, const char* key, const char* def, char* out, int size) {
    // A null buffer or a size of 0 or less gives 0 before the path is even looked at.
    if (out == nullptr || size <= 0)
        return 0;
    std::string path;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_hasPath)
            return 0;
        path = m_path;
    }
    // A null def is passed on as the empty string.
    return static_cast<int>(platform::get_profile_string(section, key, def != nullptr ? def : "", out,
                                                         static_cast<std::size_t>(size), path.c_str()));
}

int CIniFile::ReadInt(const char* section, const char* key, int def) {
    std::string path;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_hasPath)
            return def;
        path = m_path;
    }
    return platform::get_profile_int(section, key, def, path.c_str());
}

void CIniFile::SetPath(const char* path) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_hasPath = path != nullptr && *path != '\0';
    m_path = m_hasPath ? path : "";
}

bool CIniFile::HasPath() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_hasPath;
}

std::string CIniFile::Path() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_path;
}
