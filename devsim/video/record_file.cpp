/*
 * Answers the record-file requests of one record connection. handle ends the connection on close,
 * starts a playback on command 51, and otherwise sends whatever answer builds. answer serves the
 * open and the playback controls first and then needs an opened file. The pulling state is the
 * opened recording with its byte position and next frame. It is kept apart from the pushing
 * Playback, which only play creates and only control steers, so reads need an earlier open and
 * controls an earlier play.
 */
#include "devsim/video/record_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "devsim/video/server_connection.h"

namespace devsim::video {
namespace {

using protocol::comm_head_detail::load_le32;
using protocol::comm_head_detail::store_le32;

constexpr std::int32_t CMD_FILE_OPEN = 23;
constexpr std::int32_t CMD_FILE_CLOSE = 24;
constexpr std::int32_t CMD_FILE_READ = 25;
constexpr std::int32_t CMD_FILE_WRITE = 26;
constexpr std::int32_t CMD_FILE_SEEK = 27;
constexpr std::int32_t CMD_FILE_TELL = 28;
constexpr std::int32_t CMD_FILE_EOF = 29;
constexpr std::int32_t CMD_FILE_FIRST_FRAME = 33;
constexpr std::int32_t CMD_FILE_NEXT_FRAME = 34;
constexpr std::int32_t CMD_FILE_OPEN_EX = 51;
constexpr std::int32_t CMD_FILE_SEEK_EX = 52;
constexpr std::int32_t CMD_FILE_SPEED = 53;
constexpr std::int32_t CMD_FILE_STEP = 54;
constexpr std::size_t NAME_FIELD = 260;
constexpr std::size_t OPEN_ANSWER_SIZE = 20;
constexpr std::size_t NO_FRAME_SIZE = 3;

// A field that a short payload does not reach reads as 0.
std::int32_t value_at(const WireMessage& m, std::size_t at) {
    return at + 4 <= m.payload.size() ? load_le32(m.payload.data() + at) : 0;
}

// Every answer carries the request's command, zero params and the given result.
WireMessage reply(const WireMessage& request, std::vector<std::uint8_t> body = {}, std::int32_t result = 0) {
    return make_wire_message(request.head.command, std::move(body), 0, 0, 0, result);
}

std::vector<std::uint8_t> int_body(std::uint32_t v) {
    std::vector<std::uint8_t> out(4);
    store_le32(out.data(), static_cast<std::int32_t>(v));
    return out;
}

}  // namespace

RecordFileService::RecordFileService(ServerConnection& connection, const RecordCatalogue& catalogue)
    : connection_(connection), catalogue_(catalogue) {}

bool RecordFileService::handle(const WireMessage& request) {
    if (request.head.command == CMD_FILE_CLOSE) {
        // Resetting first stops and joins the playback thread, so no frame follows the close
        // answer; the connection ends whether or not that answer was sent.
        playback_.reset();
        connection_.send(reply(request));
        return false;
    }
    if (request.head.command == CMD_FILE_OPEN_EX) return play(request);
    return connection_.send(answer(request));
}

WireMessage RecordFileService::answer(const WireMessage& request) {
    switch (request.head.command) {
        case CMD_FILE_OPEN: return open(request);
        case CMD_FILE_SEEK_EX:
        case CMD_FILE_SPEED:
        case CMD_FILE_STEP: return control(request);
        default: break;
    }
    // Every remaining command works on the opened file, so without one, or after a failed open,
    // all of them answer RESULT_NO_RECORDING.
    if (!file_) return reply(request, {}, RESULT_NO_RECORDING);
    switch (request.head.command) {
        case CMD_FILE_READ: return read(request);
        case CMD_FILE_WRITE: return reply(request);  // taken, and forgotten: recordings stay as they are
        case CMD_FILE_SEEK: return seek(request);
        case CMD_FILE_TELL: return reply(request, int_body(static_cast<std::uint32_t>(position_)));
        // The answer is 1 once the position has reached the end, else 0.
        case CMD_FILE_EOF: return reply(request, int_body(position_ >= file_->size() ? 1 : 0));
        case CMD_FILE_FIRST_FRAME: return frame(request, true);
        case CMD_FILE_NEXT_FRAME: return frame(request, false);
        default: return reply(request, {}, RESULT_NO_RECORDING);
    }
}

WireMessage RecordFileService::open(const WireMessage& request) {
    const auto* text = reinterpret_cast<const char*>(request.payload.data());
    // The name runs up to the first zero within the first 260 bytes or within the payload,
    // whichever is shorter.
    const std::string name(text, strnlen(text, std::min(request.payload.size(), NAME_FIELD)));
    // A failed open also drops any file that was opened before.
    file_ = catalogue_.find(name);
    if (!file_) return reply(request, {}, RESULT_NO_RECORDING);
    position_ = 0;
    next_frame_ = 0;
    // The body holds the size, the frame count and the packed start and end, followed by four zero
    // bytes.
    std::vector<std::uint8_t> body(OPEN_ANSWER_SIZE, 0);
    store_le32(body.data(), static_cast<std::int32_t>(file_->size()));
    store_le32(body.data() + 4, static_cast<std::int32_t>(file_->frames.size()));
    store_le32(body.data() + 8, static_cast<std::int32_t>(file_->start));
    store_le32(body.data() + 12, static_cast<std::int32_t>(file_->end));
    return reply(request, std::move(body));
}

bool RecordFileService::play(const WireMessage& request) {
    // Payload values are the index at 0, the first frame at 8 (a negative value counts as 0), and
    // media packets when the value at 12 is 1; the value at 4 is not read.
    const Recording* recording = catalogue_.at(value_at(request, 0));
    if (!recording) return connection_.send(reply(request, {}, RESULT_NO_RECORDING));
    // The answer goes out first; the playback thread starts right after it.
    playback_.reset();
    if (!connection_.send(reply(request))) return false;
    playback_ = std::make_unique<Playback>(connection_, *recording,
                                           static_cast<std::size_t>(std::max(value_at(request, 8), 0)),
                                           value_at(request, 12) == 1);
    return true;
}

WireMessage RecordFileService::read(const WireMessage& request) {
    // The count at 0 times the size at 4, worked in 64 bits so the product cannot overflow.
    const std::int64_t asked = static_cast<std::int64_t>(value_at(request, 0)) * value_at(request, 4);
    const std::size_t left = file_->size() - std::min(position_, file_->size());
    // Clamped to what is left and to MAX_READ, with a negative product giving 0: at position 100
    // of a 500-byte file, 10 items of 64 bytes give 400 bytes and leave the position at 500.
    const std::size_t n = static_cast<std::size_t>(std::clamp<std::int64_t>(asked, 0, static_cast<std::int64_t>(std::min(left, MAX_READ))));
    const auto begin = file_->bytes->begin() + static_cast<long>(position_);
    position_ += n;
    return reply(request, {begin, begin + static_cast<long>(n)});
}

WireMessage RecordFileService::seek(const WireMessage& request) {
    const std::int64_t offset = value_at(request, 0);
    const std::int32_t origin = value_at(request, 4);
    // Origin 1 counts from the position, 2 from the end, and any other value from the start.
    const std::int64_t base = origin == 1 ? static_cast<std::int64_t>(position_)
                              : origin == 2 ? static_cast<std::int64_t>(file_->size())
                                            : 0;
    const std::int64_t target = base + offset;
    // The target may equal the size but not pass it, and a refused seek leaves the position as it
    // was; from position 300, offset -50 with origin 1 lands at 250.
    if (target < 0 || target > static_cast<std::int64_t>(file_->size())) return reply(request, {}, RESULT_NO_RECORDING);
    position_ = static_cast<std::size_t>(target);
    return reply(request);
}

WireMessage RecordFileService::frame(const WireMessage& request, bool first) {
    if (first) next_frame_ = 0;
    // Past the last frame, each further call gives the same 3-byte answer until a first-frame
    // request starts over.
    if (next_frame_ >= file_->frames.size()) return reply(request, std::vector<std::uint8_t>(NO_FRAME_SIZE, 0));
    const AccessUnit& unit = file_->frames[next_frame_];
    // The body is the frame number in four bytes, followed by the frame's bytes.
    std::vector<std::uint8_t> body = int_body(static_cast<std::uint32_t>(next_frame_));
    const auto begin = file_->bytes->begin() + static_cast<long>(unit.offset);
    body.insert(body.end(), begin, begin + static_cast<long>(unit.length));
    ++next_frame_;
    return reply(request, std::move(body));
}

// Seek (a byte 1 at 0 counts the position in frames, else in milliseconds),
// speed (percent at 0, 16 bits) and step (frames at 0, one byte).
WireMessage RecordFileService::control(const WireMessage& request) {
    // Every control needs a running playback.
    if (!playback_) return reply(request, {}, RESULT_NO_RECORDING);
    const std::vector<std::uint8_t>& p = request.payload;
    switch (request.head.command) {
        case CMD_FILE_SEEK_EX: {
            const std::int32_t position = std::max(value_at(request, 4), 0);
            const bool frames = !p.empty() && p[0] != 0;
            // Milliseconds become frames at PLAYBACK_FRAME_MS each, so 1000 ms is frame 25.
            playback_->seek(static_cast<std::size_t>(frames ? position : position / PLAYBACK_FRAME_MS));
            break;
        }
        // The percent is read as two little-endian bytes, so 0xC8 0x00 is 200; a shorter payload
        // sets 100.
        case CMD_FILE_SPEED: playback_->speed(p.size() >= 2 ? p[0] | p[1] << 8 : 100); break;
        // An empty payload steps 0 frames, which changes nothing.
        default: playback_->step(p.empty() ? 0 : p[0]); break;
    }
    return reply(request);
}

}  // namespace devsim::video
