// What the record tests share: a simulated server whose recordings are made
// of the committed H.264 stream, the catalogue it serves (built the same
// way), and ffprobe's count of the frames a real decoder finds in bytes the
// library handed out.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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
