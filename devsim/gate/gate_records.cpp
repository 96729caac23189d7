/*
 * Builds and reads the byte forms of the simulated gate's persons, events and list entries.
 * make_person and make_event fill records with fixed texts and fake_jpeg blobs. The append
 * functions lay a record out with its trailing blobs, and parse_persons reverses append_person.
 * make_list_entry and parse_list_entry convert between a person and a fixed-size list entry,
 * moving the person number away from the entry marks and back.
 */
#include "devsim/gate/gate_records.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace devsim::gate {

std::vector<std::uint8_t> fake_jpeg(std::uint32_t seed, std::size_t size) {
    // At least 4 bytes, so the two start bytes and the two end bytes never overlap or index past a
    // shorter buffer.
    size = std::max<std::size_t>(size, 4);
    std::vector<std::uint8_t> out(size);
    // Each byte comes from one linear congruential step, taking bits 16..23 of the state; the same
    // seed always gives the same bytes.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    out[0] = 0xFF;
    out[1] = 0xD8;
    out[size - 2] = 0xFF;
    out[size - 1] = 0xD9;
    return out;
}

GatePerson make_person(std::uint32_t number, std::string_view name, std::size_t picture_size) {
    GatePerson p;
    p.record.set_u32(PERSON_NUMBER_OFFSET, number);
    char id[32];
    // Number 42 gives "ID00000042"; the buffer has room for the ten digits of the largest u32.
    std::snprintf(id, sizeof id, "ID%08u", static_cast<unsigned>(number));
    p.record.set_text(wire::PersonRecord::TEXTS[0], id);
    p.record.set_text(wire::PersonRecord::TEXTS[1], "staff");
    p.record.set_text(wire::PersonRecord::TEXTS[2], "Building A, floor 3");
    p.record.set_text(wire::PersonRecord::TEXTS[3], name);
    p.picture = fake_jpeg(number, picture_size);
    // The picture length stored in the record is what parse_persons uses to find where the picture
    // ends.
    p.record.set_picture_length(static_cast<std::uint32_t>(p.picture.size()));
    return p;
}

GateEvent make_event(std::uint32_t number, std::size_t attachment_size) {
    GateEvent e;
    e.record.set_u32(EVENT_NUMBER_OFFSET, number);
    char text[32];
    std::snprintf(text, sizeof text, "EV%08u", static_cast<unsigned>(number));
    const auto& t = wire::EventRecord::PUSHED_TEXTS;
    e.record.set_text(t[0], text);
    e.record.set_text(t[1], "entrance");
    e.record.set_text(t[2], "ID00000001");
    e.record.set_text(t[3], "Building A, floor 3");
    e.record.set_text(t[4], "Person 1");
    e.record.set_text(t[5], "2024-01-01");
    e.attachment1 = fake_jpeg(number * 2 + 1, attachment_size);
    // The two attachments of an event use seeds 2n+1 and 2n+2, so no two attachments of different
    // events share a seed; the second is half the size, but at least 4 bytes.
    e.attachment2 = fake_jpeg(number * 2 + 2, attachment_size / 2);
    e.record.set_attachment_lengths(static_cast<std::uint32_t>(e.attachment1.size()),
                                    static_cast<std::uint32_t>(e.attachment2.size()));
    return e;
}

void append_person(std::vector<std::uint8_t>& out, const GatePerson& person) {
    out.insert(out.end(), person.record.bytes.begin(), person.record.bytes.end());
    out.insert(out.end(), person.picture.begin(), person.picture.end());
}

void append_event(std::vector<std::uint8_t>& out, const GateEvent& event) {
    out.insert(out.end(), event.record.bytes.begin(), event.record.bytes.end());
    out.insert(out.end(), event.attachment1.begin(), event.attachment1.end());
    out.insert(out.end(), event.attachment2.begin(), event.attachment2.end());
}

std::optional<std::vector<GatePerson>> parse_persons(std::span<const std::uint8_t> payload) {
    std::vector<GatePerson> persons;
    std::size_t at = 0;
    while (at < payload.size()) {
        // An empty payload gives an empty list, not nothing.
        if (payload.size() - at < wire::PersonRecord::SIZE) return std::nullopt;
        GatePerson p;
        p.record.assign(payload.data() + at);
        at += wire::PersonRecord::SIZE;
        const std::size_t picture = p.record.picture_length();
        // The length comes from the record itself; comparing against the bytes left, instead of
        // adding at + picture, cannot overflow.
        if (payload.size() - at < picture) return std::nullopt;
        p.picture.assign(payload.begin() + static_cast<std::ptrdiff_t>(at),
                         payload.begin() + static_cast<std::ptrdiff_t>(at + picture));
        at += picture;
        persons.push_back(std::move(p));
    }
    return persons;
}

namespace {
// Room for a picture between the body's two marks.
constexpr std::size_t ENTRY_PICTURE_ROOM = wire::LIST_ENTRY_BODY_SIZE - 8;
// The head's marks sit on record bytes 0..3 and 508..511; the person number
// moves to bytes 4..7 inside an entry so it survives them.
constexpr std::size_t ENTRY_NUMBER_OFFSET = 4;
}  // namespace

std::vector<std::uint8_t> make_list_entry(const GatePerson& person) {
    // Zero-filled, so the body room after a short picture stays zero.
    std::vector<std::uint8_t> entry(wire::LIST_ENTRY_SIZE, 0);
    wire::PersonRecord record = person.record;
    const std::size_t kept = std::min(person.picture.size(), ENTRY_PICTURE_ROOM);
    record.set_picture_length(static_cast<std::uint32_t>(kept));
    // The number is written into the copy at offset 4; offset 0 is about to be overwritten by the
    // head's mark.
    record.set_u32(ENTRY_NUMBER_OFFSET, person.number());
    record.encode(entry.data());
    // The picture starts 4 bytes into the body, past the body's opening mark.
    std::copy_n(person.picture.begin(), kept, entry.begin() + wire::LIST_ENTRY_HEAD_SIZE + 4);
    // The marks go on last because they overwrite record bytes 0..3 and 508..511.
    wire::mark_list_entry(entry.data());
    return entry;
}

std::optional<GatePerson> parse_list_entry(std::span<const std::uint8_t> entry) {
    if (entry.size() < wire::LIST_ENTRY_SIZE || !wire::list_entry_marks_ok(entry.data())) return std::nullopt;
    GatePerson p;
    p.record.assign(entry.data());
    // The number moves back to offset 0. Bytes 4..7 and the mark bytes at 508..511 are cleared, so
    // only the marks' traces are removed.
    p.record.set_u32(PERSON_NUMBER_OFFSET, p.record.u32(ENTRY_NUMBER_OFFSET));
    p.record.set_u32(ENTRY_NUMBER_OFFSET, 0);
    p.record.set_u32(508, 0);
    // A claimed length larger than the body room is capped, so the copy never reads past the
    // entry's body.
    const std::size_t kept = std::min<std::size_t>(p.record.picture_length(), ENTRY_PICTURE_ROOM);
    const auto* body = entry.data() + wire::LIST_ENTRY_HEAD_SIZE + 4;
    p.picture.assign(body, body + kept);
    p.record.set_picture_length(static_cast<std::uint32_t>(kept));
    return p;
}

std::vector<std::uint32_t> parse_number_list(std::string_view text) {
    std::vector<std::uint32_t> numbers;
    std::uint64_t value = 0;
    bool in_number = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // The value is clamped at every digit, so "99999999999" gives 4294967295 and the
            // 64-bit value never overflows.
            value = std::min<std::uint64_t>(value * 10 + static_cast<unsigned>(c - '0'), 0xFFFFFFFFu);
            in_number = true;
        } else if (in_number) {
            numbers.push_back(static_cast<std::uint32_t>(value));
            value = 0;
            in_number = false;
        }
    }
    if (in_number) numbers.push_back(static_cast<std::uint32_t>(value));
    return numbers;
}

}  // namespace devsim::gate
