/*
 * Builds the frames a live channel sends and cuts them into media packets. make_frame puts the
 * 44-byte header before a payload. load_live_source makes one video frame per access unit of an
 * H.264 file and puts a fixed slice of a G.711 file after each. generated_live_source fills frames
 * with a counting pattern. media_packets splits one frame into headered pieces, and PieceShaper
 * drops, doubles or swaps pieces using a counter that lasts across its calls.
 */
#include "devsim/video/live_media.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "devsim/video/h264_access_units.h"

namespace devsim::video {
namespace {

// Keeps an audio frame, header included, within 1400 bytes, since it goes out as one packet.
constexpr std::size_t AUDIO_PAYLOAD_LIMIT = 1400 - FRAME_HEADER_SIZE;

void put32(std::uint8_t* p, std::uint32_t v) {
    // Little-endian, as the frame header requires.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool read_file(const std::string& path, std::vector<std::uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Takes the whole file; an empty file gives an empty vector and still returns true.
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

std::vector<std::uint8_t> make_frame(std::uint8_t type, std::int32_t number, const std::uint8_t* payload,
                                     std::size_t size, std::uint32_t timestamp_ms, int frame_rate) {
    // Zero-filled, so every header field not written below stays 0.
    std::vector<std::uint8_t> f(FRAME_HEADER_SIZE + size, 0);
    f[0] = 'T';
    f[1] = 'V';
    f[2] = 'S';
    f[3] = type;
    put32(f.data() + 4, static_cast<std::uint32_t>(number));
    put32(f.data() + 8, static_cast<std::uint32_t>(size));
    put32(f.data() + 16, timestamp_ms);
    f[28] = static_cast<std::uint8_t>(frame_rate);
    if (size) std::memcpy(f.data() + FRAME_HEADER_SIZE, payload, size);
    return f;
}

std::shared_ptr<const LiveSource> load_live_source(const std::string& h264_path, const std::string& g711_path,
                                                   int frame_rate) {
    std::vector<std::uint8_t> video, audio;
    if (!read_file(h264_path, &video)) return nullptr;
    if (!g711_path.empty() && !read_file(g711_path, &audio)) return nullptr;
    const auto units = split_access_units(video);
    if (units.empty()) return nullptr;
    auto source = std::make_shared<LiveSource>();
    source->frame_rate = frame_rate;
    // G.711 runs at 8000 bytes a second.
    const std::size_t audio_step = std::min<std::size_t>(8000 / static_cast<std::size_t>(frame_rate), AUDIO_PAYLOAD_LIMIT);
    std::size_t audio_at = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Time stamps follow the frame index, not the stream's own timing: unit 3 at 25 frames a
        // second gets 3 * 1000 / 25 = 120 ms.
        const auto time = static_cast<std::uint32_t>(i * 1000 / static_cast<std::size_t>(frame_rate));
        LiveFrame v;
        v.type = units[i].key ? FRAME_KEY : FRAME_OTHER;
        v.number = static_cast<std::int32_t>(i);
        v.bytes = make_frame(v.type, v.number, video.data() + units[i].offset, units[i].length, time, frame_rate);
        source->frames.push_back(std::move(v));
        // Audio stops once less than one step of the track is left, and that tail is never sent;
        // audio frames take the number of the video frame they follow.
        if (audio_at + audio_step <= audio.size()) {
            LiveFrame a;
            a.type = FRAME_AUDIO;
            a.number = static_cast<std::int32_t>(i);
            a.bytes = make_frame(FRAME_AUDIO, a.number, audio.data() + audio_at, audio_step, time, frame_rate);
            audio_at += audio_step;
            source->frames.push_back(std::move(a));
        }
    }
    return source;
}

std::shared_ptr<const LiveSource> generated_live_source(std::size_t frame_size, int key_every, int count,
                                                        int frame_rate) {
    auto source = std::make_shared<LiveSource>();
    source->frame_rate = frame_rate;
    // A frame_size of 44 or less gives frames that are a header alone.
    const std::size_t payload = frame_size > FRAME_HEADER_SIZE ? frame_size - FRAME_HEADER_SIZE : 0;
    std::vector<std::uint8_t> bytes(payload);
    for (int i = 0; i < count; ++i) {
        // Each frame gets a different pattern: byte b of frame i is (13 * i + b) mod 256.
        for (std::size_t b = 0; b < payload; ++b) bytes[b] = static_cast<std::uint8_t>(i * 13 + b);
        LiveFrame v;
        v.type = key_every > 0 && i % key_every == 0 ? FRAME_KEY : FRAME_OTHER;
        v.number = i;
        v.bytes = make_frame(v.type, i, bytes.data(), payload, static_cast<std::uint32_t>(i * 1000 / frame_rate),
                             frame_rate);
        source->frames.push_back(std::move(v));
    }
    return source;
}

std::vector<std::vector<std::uint8_t>> media_packets(const LiveFrame& frame) {
    const std::size_t size = frame.bytes.size();
    // An audio frame is a single piece of its full size.
    const std::size_t piece = frame.type == FRAME_AUDIO ? size : VIDEO_PIECE_SIZE;
    // A 2100-byte video frame gives (2100 + 1023) / 1024 = 3 pieces of 1024, 1024 and 52 bytes;
    // the max keeps at least one packet.
    const std::size_t count = std::max<std::size_t>(1, (size + piece - 1) / piece);
    std::vector<std::vector<std::uint8_t>> packets;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t offset = i * piece;
        const std::size_t n = std::min(piece, size - offset);
        std::vector<std::uint8_t> p(MEDIA_HEADER_SIZE + n);
        MediaHeader h;
        h.frame_number = frame.number;
        h.piece_index = static_cast<std::int32_t>(i);
        h.piece_count = static_cast<std::int32_t>(count);
        // Every piece carries the frame's first bytes, as many as lead holds, so each piece shows
        // the frame's type and number.
        std::copy_n(frame.bytes.begin(), std::min<std::size_t>(h.lead.size(), size), h.lead.begin());
        h.payload_size = static_cast<std::int32_t>(n);
        encode_media_header(h, p.data());
        std::memcpy(p.data() + MEDIA_HEADER_SIZE, frame.bytes.data() + offset, n);
        packets.push_back(std::move(p));
    }
    return packets;
}

std::vector<std::vector<std::uint8_t>> PieceShaper::shape(std::vector<std::vector<std::uint8_t>> pieces) {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        ++count_;
        // The swap comes before the drop and duplicate checks, so those checks apply to the piece
        // swapped in. The last piece of a call is never swapped, because the next piece belongs to
        // another frame.
        if (hits(switches_.reorder_every, count_) && i + 1 < pieces.size()) std::swap(pieces[i], pieces[i + 1]);
        // The counter has already advanced, so a dropped piece still counts toward the next hits
        // of every switch.
        if (hits(switches_.drop_every, count_)) continue;
        out.push_back(pieces[i]);
        if (hits(switches_.duplicate_every, count_)) out.push_back(pieces[i]);
    }
    return out;
}

}  // namespace devsim::video
