// What the live-channel tests share: a capture of what the data callback
// and the message callback hand over, and ffprobe's view of the delivered
// video frames written out as an elementary stream.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Tarvik.h"
#include "devsim/video/live_media.h"

namespace tarvik_live {

using devsim::video::FRAME_AUDIO;
using devsim::video::FRAME_HEADER_SIZE;

inline constexpr int kWaitMs = 20000;

inline uint32_t Load32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

struct Capture {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> video;  // whole frames, header included
    int audio = 0;
    int32_t audioFormat = 0;
    std::vector<SNET_CHANNEL_INFO> closed;

    template <class Pred>
    bool WaitFor(Pred pred)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return pred(*this); });
    }
};

inline void SNET_CALL OnFrame(SNET_HANDLE, const void* frame, void*, void* user, int32_t format, const SNET_MEDIA_DESC*)
{
    auto* c = static_cast<Capture*>(user);
    const auto* f = static_cast<const uint8_t*>(frame);
    const size_t size = FRAME_HEADER_SIZE + Load32(f + 8);
    {
        std::lock_guard<std::mutex> guard(c->lock);
        if (f[3] == FRAME_AUDIO) {
            ++c->audio;
            c->audioFormat = format;
        } else {
            c->video.emplace_back(f, f + size);
        }
    }
    c->changed.notify_all();
}

inline void SNET_CALL OnMessage(int32_t code, void* record, void* user)
{
    auto* c = static_cast<Capture*>(user);
    if (code != QZMSG_VIDEOCHN_CLOSE)
        return;
    {
        std::lock_guard<std::mutex> guard(c->lock);
        c->closed.push_back(*static_cast<SNET_CHANNEL_INFO*>(record));
    }
    c->changed.notify_all();
}

// The frame numbers of frames, from the simulator's header, to say which
// frames differ rather than how.
inline std::vector<uint32_t> Numbers(const std::vector<std::vector<uint8_t>>& frames)
{
    std::vector<uint32_t> n;
    for (const auto& f : frames)
        n.push_back(Load32(f.data() + 4));
    return n;
}

// What ffprobe says of a file: "width,height,frames" and any error lines.
inline std::string Probe(const std::string& path)
{
    const std::string command = "ffprobe -v error -count_frames -show_entries stream=nb_read_frames,width,height "
                                "-of csv=p=0 '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "no ffprobe";
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    pclose(pipe);
    return out;
}

// The payloads (frames less the simulator's header) one after the other.
inline std::string WriteElementaryStream(const std::vector<std::vector<uint8_t>>& frames, const char* name)
{
    const std::string path = testing::TempDir() + "tarvik_live_" + std::to_string(getpid()) + "_" + name + ".h264";
    std::ofstream out(path, std::ios::binary);
    for (const auto& f : frames)
        out.write(reinterpret_cast<const char*>(f.data() + FRAME_HEADER_SIZE),
                  static_cast<std::streamsize>(f.size() - FRAME_HEADER_SIZE));
    return path;
}

}  // namespace tarvik_live
