/*
 * Reassembles a file uploaded in command-2 messages. take routes each message by param1 to start,
 * a numbered piece, or the end marker, and each piece must continue exactly the bytes received so
 * far. Any mismatch clears receiving_, so the rest of that upload is ignored until a new start.
 * serve_update_message turns each step into a command-2 state reply and, on success, into a
 * journal entry holding the file.
 */
#include "devsim/video/update_receiver.h"

#include "devsim/video/journal_entries.h"
#include "devsim/video/open_request.h"
#include "devsim/video/server_connection.h"

namespace devsim::video {
namespace {
// Every piece but the last carries exactly this many bytes; piece enforces it through file_.size()
// % PIECE_SIZE == 0, so a short piece can only be the final one.
constexpr std::size_t PIECE_SIZE = 1024;
}  // namespace

UpdateReceiver::Step UpdateReceiver::take(const WireMessage& m) {
    // param1 0 is a start and UPDATE_END_PIECE the end; any other value is taken as a piece
    // number.
    if (m.head.param1 == 0) return start(m);
    if (m.head.param1 == UPDATE_END_PIECE) return end(m);
    return piece(m);
}

UpdateReceiver::Step UpdateReceiver::fail() {
    receiving_ = false;
    return Step::failed;
}

// The path comes with its terminating zero; a new start abandons an upload
// still running.
UpdateReceiver::Step UpdateReceiver::start(const WireMessage& m) {
    receiving_ = true;
    file_length_ = m.head.param3;
    next_piece_ = 1;
    file_type_ = 0;
    file_.clear();
    // State is reset before the checks, so even a refused start abandons the upload that was
    // running.
    if (m.head.param2 != session_ || m.head.param3 < 0 || m.payload.empty() || m.payload.back() != 0) return fail();
    return Step::none;
}

UpdateReceiver::Step UpdateReceiver::piece(const WireMessage& m) {
    if (!receiving_) return Step::none;
    const std::size_t size = m.payload.size();
    // For a 2500-byte file: piece 1 at offset 0 with 1024 bytes, piece 2 at 1024 with 1024, piece
    // 3 at 2048 with 452. A fourth piece fails, because 2500 % 1024 is 452, not 0, and any byte
    // would exceed the length.
    const bool fits = m.head.param1 == next_piece_ && m.head.param2 == session_ &&
                      m.head.param3 == static_cast<std::int64_t>(file_.size()) && size >= 1 && size <= PIECE_SIZE &&
                      file_.size() % PIECE_SIZE == 0 &&
                      static_cast<std::int64_t>(file_.size() + size) <= file_length_;
    if (!fits) return fail();
    file_.insert(file_.end(), m.payload.begin(), m.payload.end());
    ++next_piece_;
    return Step::none;
}

UpdateReceiver::Step UpdateReceiver::end(const WireMessage& m) {
    if (!receiving_) return Step::none;
    receiving_ = false;
    // The four-byte end payload must equal the count of pieces taken (next_piece_ - 1, so 3 in the
    // example above), and the bytes must add up to the announced length.
    const bool whole = m.head.param2 == session_ && m.payload.size() == 4 &&
                       protocol::comm_head_detail::load_le32(m.payload.data()) == next_piece_ - 1 &&
                       static_cast<std::int64_t>(file_.size()) == file_length_;
    if (!whole) return Step::failed;
    file_type_ = m.head.param3;
    return Step::done;
}

void serve_update_message(ServerConnection& connection, UpdateReceiver& receiver, const WireMessage& message) {
    const ServerContext& context = connection.context();
    const std::string who = "connection " + std::to_string(connection.id()) + ": update";
    std::int32_t state = 0;
    switch (receiver.take(message)) {
        // Accepted starts and pieces get no reply; only failures and a completed file are
        // answered.
        case UpdateReceiver::Step::none: return;
        case UpdateReceiver::Step::failed:
            context.say(who + " failed at piece " + std::to_string(message.head.param1));
            state = UPDATE_STATE_FAILED;
            break;
        case UpdateReceiver::Step::done: {
            context.say(who + " of " + std::to_string(receiver.file().size()) + " bytes taken");
            WireMessage entry = make_wire_message(JOURNAL_UPDATE_FILE, receiver.file(), receiver.pieces(), 0,
                                                  receiver.file_type());
            context.journal.add_message({connection.id(), CONNECTION_LOGON, entry.head, std::move(entry.payload)});
            state = UPDATE_STATE_DONE;
            break;
        }
    }
    // The reply carries the configured session value in param2 and the state in param3.
    connection.send(make_wire_message(CMD_UPDATE, {}, 0, context.config.session_value, state));
}

}  // namespace devsim::video
