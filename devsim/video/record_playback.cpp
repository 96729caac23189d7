/*
 * Pushes one recording's frames from a thread that the constructor starts. seek, speed and step
 * change next_, percent_ and steps_ under the mutex and wake the thread through changed_. The
 * thread takes a frame under the lock, then sends it with the lock released so that controls are
 * not held up, and then waits out the frame interval. The destructor sets stop_ and joins, so
 * destroying a Playback waits for any send in progress to finish.
 */
#include "devsim/video/record_playback.h"

#include <algorithm>
#include <chrono>

#include "devsim/video/server_connection.h"

namespace devsim::video {
namespace {
constexpr std::uint8_t RECORD_KEY = 14;
constexpr std::uint8_t RECORD_OTHER = 12;
constexpr std::size_t MEDIA_HEADER = 32;

// Steps back to the nearest key frame, or to 0 if none comes before; with key frames at 0 and 50,
// frame 70 gives 50. A frame at or past the end gives the frame count, which leaves nothing to
// play.
std::size_t key_at_or_before(const Recording& r, std::size_t frame) {
    frame = std::min(frame, r.frames.size());
    while (frame > 0 && frame < r.frames.size() && !r.frames[frame].key) --frame;
    return frame;
}
}  // namespace

std::vector<std::uint8_t> raw_record(const Recording& recording, std::size_t frame) {
    const AccessUnit& unit = recording.frames[frame];
    std::vector<std::uint8_t> out(RAW_RECORD_HEADER + unit.length);
    // Bytes 0 and 1 stay zero.
    out[2] = 1;
    out[3] = unit.key ? RECORD_KEY : RECORD_OTHER;
    protocol::comm_head_detail::store_le32(out.data() + 4, static_cast<std::int32_t>(unit.length));
    protocol::comm_head_detail::store_le32(out.data() + 8, static_cast<std::int32_t>(frame));
    std::copy_n(recording.bytes->begin() + static_cast<long>(unit.offset), unit.length,
                out.begin() + static_cast<long>(RAW_RECORD_HEADER));
    return out;
}

Playback::Playback(ServerConnection& connection, const Recording& recording, std::size_t first_frame,
                   bool media_packets)
    : connection_(connection),
      recording_(recording),
      media_packets_(media_packets),
      next_(key_at_or_before(recording, first_frame)) {
    // The thread starts in the body, after every member is set, since run reads them at once.
    thread_ = std::thread([this] { run(); });
}

Playback::~Playback() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that run cannot miss it between its check and its wait.
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void Playback::seek(std::size_t frame) {
    {
        std::lock_guard lock(mutex_);
        next_ = key_at_or_before(recording_, frame);
    }
    changed_.notify_all();
}

void Playback::speed(int percent) {
    {
        std::lock_guard lock(mutex_);
        percent_ = std::max(percent, 0);
        // A new speed drops any steps not yet sent.
        steps_ = 0;
    }
    changed_.notify_all();
}

void Playback::step(int frames) {
    {
        std::lock_guard lock(mutex_);
        steps_ += std::max(frames, 0);
    }
    changed_.notify_all();
}

void Playback::run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        // Sleeps at the end of the recording, and while paused with no steps left, until a control
        // or stop wakes it.
        if (next_ >= recording_.frames.size() || (percent_ == 0 && steps_ == 0)) {
            changed_.wait(lock);
            continue;
        }
        const std::size_t frame = next_++;
        // While paused, each frame sent uses up one step.
        if (percent_ == 0) --steps_;
        // 40 ms times 100 over the percent, so 200 gives 20 ms and 50 gives 80 ms; frames stepped
        // while paused go out without delay.
        const int interval_ms = percent_ == 0 ? 0 : PLAYBACK_FRAME_MS * 100 / percent_;
        lock.unlock();
        const bool sent = send_frame(frame);
        lock.lock();
        // A failed send ends the thread; later controls still change the state but nothing more is
        // sent.
        if (!sent) return;
        // Only stop_ cuts this wait short, so other control changes take effect after the current
        // interval.
        if (interval_ms > 0) changed_.wait_for(lock, std::chrono::milliseconds(interval_ms), [this] { return stop_; });
    }
}

bool Playback::send_frame(std::size_t frame) {
    const std::vector<std::uint8_t> record = raw_record(recording_, frame);
    // A 3000-byte record makes three media pieces (1024, 1024, 952) or two blocks (1500, 1500).
    const std::size_t piece = media_packets_ ? MEDIA_PIECE : PLAYBACK_BLOCK;
    const std::size_t count = (record.size() + piece - 1) / piece;
    std::vector<WireMessage> messages;
    for (std::size_t i = 0; i < count; ++i) {
        const auto begin = record.begin() + static_cast<long>(i * piece);
        const std::size_t n = std::min(piece, record.size() - i * piece);
        const std::size_t head = media_packets_ ? MEDIA_HEADER : 0;
        std::vector<std::uint8_t> body(head + n);
        std::copy_n(begin, n, body.begin() + static_cast<long>(head));
        // The 32-byte media header holds the magic, the frame number, the piece index and the
        // piece count, then the record's 12-byte header, then this piece's length at 28; every
        // piece repeats the record's header.
        if (media_packets_) {
            using protocol::comm_head_detail::store_le32;
            store_le32(body.data(), protocol::COMM_HEAD_MAGIC);
            store_le32(body.data() + 4, static_cast<std::int32_t>(frame));
            store_le32(body.data() + 8, static_cast<std::int32_t>(i));
            store_le32(body.data() + 12, static_cast<std::int32_t>(count));
            std::copy_n(record.begin(), RAW_RECORD_HEADER, body.begin() + 16);
            store_le32(body.data() + 28, static_cast<std::int32_t>(n));
        }
        messages.push_back(make_wire_message(media_packets_ ? CMD_FILE_DATA : CMD_FILE_DATA_2, std::move(body)));
    }
    // All pieces of the frame go out in one send call.
    return connection_.send(messages);
}

}  // namespace devsim::video
