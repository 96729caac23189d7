#include "platform/program_dir.h"

#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

std::mutex g_mutex;
std::string g_override;

std::string executable_path() {
    // The link target may be longer than PATH_MAX; grow until it fits.
    std::vector<char> buf(256);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

std::string program_dir() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty()) return g_override;
    }
    const std::string exe = executable_path();
    const auto slash = exe.rfind('/');
    // Without /proc the current directory is the best remaining guess.
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return exe.substr(0, slash);
}

void set_program_dir_override(const std::string& dir) {
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    std::lock_guard lock(g_mutex);
    g_override = std::move(d);
}

}  // namespace platform
