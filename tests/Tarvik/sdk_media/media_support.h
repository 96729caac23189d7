// What the media tests share beyond the SDK fixture: the committed media
// files, a decoder's view of a picture, and a sink for bytes that a library
// thread delivers while the test waits for them.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvik_test {

inline std::vector<uint8_t> ReadFixture(const std::string& name)
{
    std::ifstream in(std::string(OMBRIX_FIXTURES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file that lives as long as the object.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes)
    {
        char name[] = "/tmp/tarvik-media-XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        m_path = name;
        if (fd >= 0) {
            EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            close(fd);
        }
    }
    ~TempFile() { unlink(m_path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// "width,height" as ffprobe decodes the picture, or ffprobe's complaint.
inline std::string DecodedSize(const std::vector<uint8_t>& picture)
{
    TempFile file(picture);
    const std::string command =
        "ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + file.Path() + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "cannot run ffprobe";
    std::string out;
    char line[256];
    while (std::fgets(line, sizeof line, pipe))
        out += line;
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Collects what a callback hands over: the pieces as they came and their
// bytes joined.
class ByteSink {
public:
    void Add(const void* data, int32_t length)
    {
        const auto* b = static_cast<const uint8_t*>(data);
        std::lock_guard<std::mutex> guard(m_lock);
        m_pieces.emplace_back(b, b + length);
        m_bytes.insert(m_bytes.end(), b, b + length);
        m_changed.notify_all();
    }
    // Waits until at least `count` bytes arrived; all of them then.
    std::vector<uint8_t> WaitBytes(size_t count, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_bytes.size() >= count; });
        return m_bytes;
    }
    std::vector<std::vector<uint8_t>> WaitPieces(size_t count, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_pieces.size() >= count; });
        return m_pieces;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::vector<uint8_t>> m_pieces;
    std::vector<uint8_t> m_bytes;
};

// For states the library announces to no one (a broadcast client that has
// connected): asks again every millisecond, within a bound.
template <class Done>
bool PollUntil(Done done, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tarvik_test
