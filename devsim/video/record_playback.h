// Playback of one recording pushed to the client: every frame goes out as a
// raw-data record (0, 0, 1, type 14 for a key frame or 12, the length, the
// frame number, then the frame), cut into command 56 blocks of at most 1500
// bytes, one frame every 40 ms at speed 100. Speed 0 pauses; steps then send
// one frame each. A seek goes back to the key frame at or before the frame
// asked for. Controls come from the connection's thread while the frames go
// out from a thread of the playback's own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "devsim/video/record_catalogue.h"

namespace devsim::video {

class ServerConnection;

inline constexpr std::int32_t CMD_FILE_DATA = 55;
inline constexpr std::int32_t CMD_FILE_DATA_2 = 56;
inline constexpr std::size_t MEDIA_PIECE = 1024;
inline constexpr std::size_t PLAYBACK_BLOCK = 1500;
inline constexpr std::size_t RAW_RECORD_HEADER = 12;
inline constexpr int PLAYBACK_FRAME_MS = 1000 / RECORDING_FRAME_RATE;

// The raw-data record of one frame.
std::vector<std::uint8_t> raw_record(const Recording& recording, std::size_t frame);

class Playback {
public:
    Playback(ServerConnection& connection, const Recording& recording, std::size_t first_frame, bool media_packets);
    ~Playback();  // stops and joins
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    void seek(std::size_t frame);
    // Percent of the normal rate; 0 pauses.
    void speed(int percent);
    void step(int frames);

private:
    void run();
    bool send_frame(std::size_t frame);

    ServerConnection& connection_;
    const Recording& recording_;
    const bool media_packets_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_;
    int percent_ = 100;
    int steps_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace devsim::video
