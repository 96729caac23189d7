/*
 * Turns each gate request into a reply, reading and updating the shared GateStore. answer first
 * looks for a responder a test installed for the command and otherwise falls through to builtin,
 * which maps configuration reads and writes onto stored blobs and handles the person, door,
 * comparison and search commands case by case. Searches take two steps: CMD_SEARCH_ALL records the
 * search type and resets a cursor, and each CMD_READ_DATA_ITEM then returns the next page, serving
 * queued pages before pages built from the store. The mutex guards only the responder map, the
 * queued pages and the search state; store calls are made outside it.
 */
#include "devsim/gate/gate_commands.h"

#include <algorithm>
#include <string>

#include "devsim/gate/gate_io.h"

namespace devsim::gate {
namespace {

// A reply that will be sent with the given result and no payload; data and the success paths build
// on it.
GateReply ack(std::uint16_t result = wire::RET_SUCCESS) {
    GateReply r;
    r.send = true;
    r.result = result;
    return r;
}

// A success reply carrying payload.
GateReply data(std::vector<std::uint8_t> payload) {
    GateReply r = ack();
    r.payload = std::move(payload);
    return r;
}

// A default GateReply has send false, which tells the transport to stay silent.
GateReply no_answer() { return GateReply{}; }

// Returns a zero-initialised buffer of exactly size bytes with the text written in, so the reply
// length is fixed whatever the text length.
std::vector<std::uint8_t> text_payload(std::string_view text, std::size_t size) {
    std::vector<std::uint8_t> out(size);
    wire::write_text(out.data(), size, text);
    return out;
}

// Reads are the commands classify_gate_message reports as reply_data, plus CMD_GET_CONFIG_145,
// which is listed on its own.
bool is_config_read(std::uint16_t command) {
    return wire::classify_gate_message(command) == wire::GateMessage::reply_data ||
           command == wire::CMD_GET_CONFIG_145;
}

// Configuration writes pair with the read one below them (6 writes what 5 reads).
bool is_config_write(std::uint16_t command) {
    switch (command) {
        case 6: case 9: case 17: case 19: case 21: case 25: case 27: case 29: case 81: case 83: case 85:
        case 98: case 100:
            return true;
        default: return false;
    }
}

// Builds a 512-byte feature vector from the picture: fnv1a of the bytes seeds a 64-bit
// multiply-and-add step, and each byte is the top 8 bits of the state after one step, so equal
// pictures always give equal features.
std::vector<std::uint8_t> eigenvalue_of(std::span<const std::uint8_t> picture) {
    std::vector<std::uint8_t> features(512);
    std::uint64_t h = fnv1a(picture);
    for (std::size_t i = 0; i < features.size(); ++i) {
        h = h * 6364136223846793005ull + 1442695040888963407ull;
        features[i] = static_cast<std::uint8_t>(h >> 56);
    }
    return features;
}

}  // namespace

void GateCommands::queue_search_page(std::vector<std::uint8_t> payload) {
    std::lock_guard lock(mutex_);
    // Pages are added at the back and taken from the front by next_search_page.
    queued_pages_.push_back(std::move(payload));
}

void GateCommands::set_responder(std::uint16_t command, GateResponder responder) {
    std::lock_guard lock(mutex_);
    // An empty std::function removes the entry, so the command goes back to builtin.
    if (responder)
        responders_[command] = std::move(responder);
    else
        responders_.erase(command);
}

GateReply GateCommands::answer(const GateRequest& request) {
    GateResponder custom;
    {
        std::lock_guard lock(mutex_);
        const auto it = responders_.find(request.command);
        // The responder is copied out under the lock and called after the lock is released, so it
        // may call set_responder or queue_search_page without deadlocking on the non-recursive
        // mutex.
        if (it != responders_.end()) custom = it->second;
    }
    return custom ? custom(request) : builtin(request);
}

GateReply GateCommands::builtin(const GateRequest& rq) {
    using namespace protocol::gate;
    const std::uint16_t cmd = rq.command;
    if (is_config_read(cmd)) return data(store_.config(cmd));
    if (is_config_write(cmd)) {
        // A write stores its payload under the read command one below it, so command 6 carrying
        // bytes B makes a later read of 5 return B.
        store_.set_config(static_cast<std::uint16_t>(cmd - 1), {rq.payload.begin(), rq.payload.end()});
        return ack();
    }
    switch (cmd) {
        case CMD_GET_CONFIG_TEXT: return data(text_payload(store_.config_text(), 64));
        case CMD_SET_CONFIG_TEXT:
            // At most 64 payload bytes are read as text, and the write gets no answer.
            store_.set_config_text(read_text(rq.payload.data(), std::min<std::size_t>(rq.payload.size(), 64)));
            return no_answer();
        case CMD_SET_CONFIG_30:
            // Unlike the other writes, this one is stored under its own command number and is not
            // answered.
            store_.set_config(CMD_SET_CONFIG_30, {rq.payload.begin(), rq.payload.end()});
            return no_answer();
        case CMD_SET_CONFIG_4:
        case CMD_SET_CONFIG_31:
        case CMD_STOP_SEARCH:
            // These three are taken silently; only CMD_STOP_SEARCH has an effect, rewinding a
            // store-built search to its first record.
            if (cmd == CMD_STOP_SEARCH) {
                std::lock_guard lock(mutex_);
                search_cursor_ = 0;
            }
            return no_answer();
        case CMD_GET_IPC_PARAM:
        case CMD_GET_ENTER_IPC_PARAM: return data(store_.config(cmd));
        // The device type is sent as a single byte, so only its low 8 bits go out.
        case CMD_GET_DEVICE_TYPE: return data({static_cast<std::uint8_t>(store_.device_type())});
        case CMD_FACE_PICTURE_OPEN_DOOR:
            // Records the opening with -1, whereas CMD_OPEN_DOOR passes the request's param1.
            store_.record_door_opened(-1);
            return ack();
        case CMD_GET_PICTURE_EIGENVALUE: return data(eigenvalue_of(rq.payload));
        case CMD_GET_SNAP_PICTURE: return data(store_.snapshot());
        case CMD_ADD_PERSON:
        case CMD_EDIT_PERSON: {
            const auto persons = parse_persons(rq.payload);
            // Add and edit need exactly one parsed person; a parse failure, none or several give
            // RET_ERROR, otherwise the store's own result code is returned, with edit passing
            // true.
            if (!persons || persons->size() != 1) return ack(RET_ERROR);
            return ack(store_.put_person(persons->front(), cmd == CMD_EDIT_PERSON));
        }
        case CMD_DEL_PERSON:
        case CMD_DEL_PERSON_FLAGGED:
            // The person number is param1; a number the store cannot erase gives RET_ERROR.
            return ack(store_.erase_person(static_cast<std::uint32_t>(rq.param1)) ? RET_SUCCESS : RET_ERROR);
        case CMD_IMPORT_PERSON: {
            const auto persons = parse_persons(rq.payload);
            if (!persons) return ack(RET_ERROR);
            std::uint16_t result = RET_SUCCESS;
            // Every parsed person is tried even after a failure, and any single failure makes the
            // whole reply RET_ERROR.
            for (const auto& p : *persons)
                if (store_.put_person(p, false) != RET_SUCCESS) result = RET_ERROR;
            return ack(result);
        }
        case CMD_IMPORT_START:
        case CMD_IMPORT_END:
        case CMD_LIST_EXPORT_START:
        case CMD_LIST_EXPORT_DATA:
        case CMD_UPGRADE_END:
        case CMD_PLAYBACK_BY_TIME:
        case CMD_PLAYBACK_CONTROL:
        // Acknowledged with success; nothing in the store changes.
        case CMD_PLAYBACK_STOP: return ack();
        case CMD_IMPORT_REQ_COUNT: {
            GateReply r = ack();
            // The count travels in the header's count field, not in the payload.
            r.count = static_cast<std::int32_t>(store_.person_count());
            return r;
        }
        case CMD_BATCH_DEL_PERSON:
        case CMD_BATCH_DEL_PERSON_FLAGGED: {
            const std::string list = read_text(rq.payload.data(), rq.payload.size());
            // Numbers missing from the store are skipped, and the reply is success regardless.
            for (std::uint32_t number : parse_number_list(list)) store_.erase_person(number);
            return ack();
        }
        case CMD_GET_USER_INFO:
        case CMD_GET_USER_INFO_MODE1: {
            if (rq.payload.size() < USER_INFO_REQUEST_SIZE) return ack(RET_ERROR);
            // The person number is the u32 at offset 16 of the request; shorter requests and
            // unknown numbers give RET_ERROR.
            const auto person = store_.person(load_u32(rq.payload.data() + 16));
            if (!person) return ack(RET_ERROR);
            GateReply r = ack();
            append_person(r.payload, *person);
            return r;
        }
        case CMD_OPEN_DOOR:
            store_.record_door_opened(rq.param1);
            return ack();
        case CMD_SEARCH_ALL: return start_search(rq);
        case CMD_READ_DATA_ITEM: return next_search_page();
        case CMD_GET_GROUP_TEN: return data(store_.group_info());
        case CMD_COMPARISON: {
            // Similarity 100 for the same picture, else something below it.
            const auto len1 = static_cast<std::size_t>(std::max(rq.param1, 0));
            const auto len2 = static_cast<std::size_t>(std::max(rq.param2, 0));
            if (len1 + len2 > rq.payload.size()) return ack(RET_ERROR);
            const auto p1 = rq.payload.first(len1);
            const auto p2 = rq.payload.subspan(len1, len2);
            const bool same = std::equal(p1.begin(), p1.end(), p2.begin(), p2.end());
            std::vector<std::uint8_t> out(16);
            // Different pictures score the xor of their hashes modulo 60, so 0 to 59 and always
            // below the 100 of identical ones; offsets 4 and 8 echo the two lengths.
            store_u32(out.data(), same ? 100 : static_cast<std::uint32_t>(fnv1a(p1) ^ fnv1a(p2)) % 60);
            store_u32(out.data() + 4, static_cast<std::uint32_t>(len1));
            store_u32(out.data() + 8, static_cast<std::uint32_t>(len2));
            return data(std::move(out));
        }
        case CMD_GET_AGE_GENDER_WORK_TYPE: {
            const std::string text = store_.age_gender_text();
            std::vector<std::uint8_t> out(text.begin(), text.end());
            // A terminating zero byte follows the text.
            out.push_back(0);
            return data(std::move(out));
        }
        case CMD_SEARCH_REC_FILE: return data(store_.rec_file_list());
        case CMD_SEARCH_MJ_PWD: return data(store_.door_passwords());
        case CMD_ADD_MJ_PWD:
            store_.set_door_passwords(rq.payload);
            return ack();
        case CMD_DELETE_MJ_PWD:
        case CMD_CLEAR_MJ_PWD:
            // Delete and clear both empty the whole password list.
            store_.set_door_passwords({});
            return ack();
        case CMD_SEND_485_DATA:
            // Serial data is only recorded and gets no answer.
            store_.record_serial_data(rq.payload);
            return no_answer();
        case CMD_GET_GROUP_INFO: return data(store_.group_info());
        case CMD_GET_MAX_SIMILARITY: {
            const auto persons = store_.persons();
            if (persons.empty()) return ack(RET_ERROR);
            // The best match is the person with the same picture, else the first one.
            const auto same = std::find_if(persons.begin(), persons.end(), [&](const GatePerson& p) {
                return std::equal(p.picture.begin(), p.picture.end(), rq.payload.begin(), rq.payload.end());
            });
            const GatePerson& match = same != persons.end() ? *same : persons.front();
            BestMatchRecord best;
            best.set_u32(0, match.number());
            // An identical picture scores 100; the fallback to the first person scores 75.
            best.set_u32(4, same != persons.end() ? 100 : 75);
            const auto& from = PersonRecord::TEXTS;
            const auto& to = BestMatchRecord::TEXTS;
            best.set_text(to[0], match.record.text(from[0]));
            best.set_text(to[1], "best match");
            // From index 1 on, texts shift up one slot, because slot 1 of the best-match record
            // holds the fixed "best match" text.
            for (std::size_t i = 1; i < from.size(); ++i) best.set_text(to[i + 1], match.record.text(from[i]));
            best.set_text(to[5], "2024-01-01");
            GateReply r = ack();
            r.payload.assign(best.bytes.begin(), best.bytes.end());
            // The matched person's picture follows the fixed-size record.
            r.payload.insert(r.payload.end(), match.picture.begin(), match.picture.end());
            return r;
        }
        // Commands with no built-in answer get no reply.
        default: return no_answer();
    }
}

GateReply GateCommands::start_search(const GateRequest& rq) {
    using namespace protocol::gate;
    // A payload shorter than a SearchCondition gives RET_ERROR and leaves the current search as it
    // was.
    if (rq.payload.size() < SearchCondition::SIZE) return ack(RET_ERROR);
    const auto condition = decode_record<SearchCondition>(rq.payload.data());
    std::size_t total = 0;
    {
        std::lock_guard lock(mutex_);
        search_type_ = condition.type();
        search_cursor_ = 0;
        // When pages are queued, the reported total is the number of pages, not of records.
        total = queued_pages_.size();
    }
    if (total == 0) {
        switch (condition.type()) {
            // Types 0, 4 and 5 count persons and every other type counts events, the same split
            // next_search_page uses.
            case 0: case 4: case 5: total = store_.person_count(); break;
            default: total = store_.events().size(); break;
        }
    }
    // For 23 persons and type 0 the summary reads 23, 10 and 0 at offsets 0, 4 and 8.
    std::vector<std::uint8_t> summary(SEARCH_SUMMARY_SIZE);
    store_u32(summary.data(), static_cast<std::uint32_t>(total));
    store_u32(summary.data() + 4, static_cast<std::uint32_t>(SEARCH_PAGE_RECORDS));
    store_u32(summary.data() + 8, condition.type());
    return data(std::move(summary));
}

GateReply GateCommands::next_search_page() {
    using namespace protocol::gate;
    std::uint32_t type = 0;
    std::size_t cursor = 0;
    {
        std::lock_guard lock(mutex_);
        if (!queued_pages_.empty()) {
            // Each call hands out one queued page and leaves the cursor unchanged.
            GateReply r = data(std::move(queued_pages_.front()));
            queued_pages_.pop_front();
            return r;
        }
        type = search_type_;
        // Type and cursor are copied so the store can be read without holding the mutex.
        cursor = search_cursor_;
    }
    std::vector<std::uint8_t> page;
    std::size_t taken = 0;
    switch (type) {
        case 0: case 4: case 5: {
            const auto persons = store_.persons();
            // With 23 persons, successive calls return records 0 to 9, 10 to 19, 20 to 22 and then
            // empty pages.
            for (std::size_t i = cursor; i < persons.size() && taken < SEARCH_PAGE_RECORDS; ++i, ++taken)
                append_person(page, persons[i]);
            break;
        }
        case 1: case 3: {
            const auto events = store_.events();
            for (std::size_t i = cursor; i < events.size() && taken < SEARCH_PAGE_RECORDS; ++i, ++taken) {
                const std::size_t at = page.size();
                // Type 1 entries are a 64-byte record with number i+1 at offset 0 and an extra
                // length of 16, then 16 zero bytes from resize; type 3 entries are 96-byte records
                // carrying "Record N".
                if (type == 1) {
                    // 64 bytes and 16 bytes of data after them.
                    page.resize(at + SEARCH_RECORD64_SIZE + 16);
                    store_u32(page.data() + at, static_cast<std::uint32_t>(i + 1));
                    store_u32(page.data() + at + SEARCH_RECORD64_EXTRA_LENGTH_OFFSET, 16);
                } else {
                    page.resize(at + SEARCH_RECORD96_SIZE);
                    store_u32(page.data() + at, static_cast<std::uint32_t>(i + 1));
                    write_text(page.data() + at + SEARCH_RECORD96_TEXT.offset, SEARCH_RECORD96_TEXT.size,
                               "Record " + std::to_string(i + 1));
                }
            }
            break;
        }
        default: {
            const auto events = store_.events();
            for (std::size_t i = cursor; i < events.size() && taken < SEARCH_PAGE_RECORDS; ++i, ++taken)
                append_event(page, events[i]);
            break;
        }
    }
    {
        std::lock_guard lock(mutex_);
        // The cursor moves only if no CMD_SEARCH_ALL or CMD_STOP_SEARCH reset it while the page
        // was being built, so a page from an older search cannot move the newer search's cursor.
        if (search_type_ == type && search_cursor_ == cursor) search_cursor_ = cursor + taken;
    }
    return data(std::move(page));
}

}  // namespace devsim::gate
