// What the record tests share: a simulated server whose recordings are made
// of the committed H.264 stream, the catalogue it serves (built the same
// way), and ffprobe's count of the frames a real decoder finds in bytes the
// library handed out.
#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "devsim/video/record_catalogue.h"
#include "tests/Tarvik/sdk/sdk_fixture.h"

namespace tarvik_test {

inline std::vector<uint8_t> RecordingStream()
{
    std::ifstream in(RECORDING_STREAM, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool HaveFfprobe() { return std::system("command -v ffprobe >/dev/null 2>&1") == 0; }

// Frames ffprobe decodes from an H.264 elementary stream; -1 if it fails.
inline int DecodedFrames(const std::vector<uint8_t>& stream, const std::string& tag)
{
    const std::string path = ::testing::TempDir() + "records_" + tag + "_" + std::to_string(::getpid()) + ".h264";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    }
    const std::string command = "ffprobe -v error -f h264 -count_frames -select_streams v:0 -show_entries "
                                "stream=nb_read_frames -of csv=p=0 '" + path + "' 2>/dev/null";
    int frames = -1;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        if (std::fscanf(p, "%d", &frames) != 1)
            frames = -1;
        ::pclose(p);
    }
    std::remove(path.c_str());
    return frames;
}

// The header of each record a playback delivers.
inline constexpr int kRecordHeader = 12;
// The extra value a playback record gives its callback.
inline void* const kPlayedExtra = reinterpret_cast<void*>(0xe8);

// What a playback's data callback was given.
struct Played {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> items;
    std::vector<int32_t> kinds;
    bool wrongHandle = false;
    SNET_HANDLE file = nullptr;

    // Waits until `count` items came; false on time-out.
    bool WaitFor(size_t count, int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return items.size() >= count; });
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return items.size();
    }
};

inline void SNET_CALL OnPlayed(SNET_HANDLE file, const void* data, int32_t kind, int32_t length, void* user,
                               void* extra)
{
    auto* p = static_cast<Played*>(user);
    const auto* b = static_cast<const uint8_t*>(data);
    std::lock_guard<std::mutex> guard(p->lock);
    if (extra != kPlayedExtra)
        p->wrongHandle = true;
    p->file = file;
    p->items.emplace_back(b, b + length);
    p->kinds.push_back(kind);
    p->changed.notify_all();
}

// The stream of frames the records carry, in order.
inline std::vector<uint8_t> RecordFrames(const std::vector<std::vector<uint8_t>>& records)
{
    std::vector<uint8_t> out;
    for (const auto& r : records)
        out.insert(out.end(), r.begin() + kRecordHeader, r.end());
    return out;
}

class RecordingServerTest : public ServerTest {
protected:
    devsim::video::VideoServer& StartRecordingServer()
    {
        devsim::video::VideoServerConfig config;
        config.recording_stream = RECORDING_STREAM;
        return StartServer(config);
    }
    const devsim::video::RecordCatalogue catalogue{RecordingStream()};
};

}  // namespace tarvik_test
