// What the simulated gate keeps and sends: persons with pictures, event
// records with their attachments, and the list-file entries of a person-list
// export. The protocol leaves most record bytes to the gate; this gate keeps
// the person number as a u32 at offset 0 of the person record and the event
// number at offset 0 of the event record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/gate_wire.h"

namespace devsim::gate {

namespace wire = protocol::gate;

inline constexpr std::size_t PERSON_NUMBER_OFFSET = 0;
inline constexpr std::size_t EVENT_NUMBER_OFFSET = 0;

struct GatePerson {
    wire::PersonRecord record;
    std::vector<std::uint8_t> picture;

    std::uint32_t number() const { return record.u32(PERSON_NUMBER_OFFSET); }
};

struct GateEvent {
    wire::EventRecord record;
    std::vector<std::uint8_t> attachment1;
    std::vector<std::uint8_t> attachment2;
};

// Bytes that start and end like a JPEG file (SOI ... EOI), deterministic for a
// seed, so pictures are recognisable in dumps and comparable in tests.
std::vector<std::uint8_t> fake_jpeg(std::uint32_t seed, std::size_t size);

// A person numbered `number` whose first text is `name`, with a picture.
GatePerson make_person(std::uint32_t number, std::string_view name, std::size_t picture_size);
// An event with texts filled in and two attachments.
GateEvent make_event(std::uint32_t number, std::size_t attachment_size);

// Record followed by its picture, as every person travels.
void append_person(std::vector<std::uint8_t>& out, const GatePerson& person);
// Record followed by its two attachments.
void append_event(std::vector<std::uint8_t>& out, const GateEvent& event);

// Splits a run of person records with pictures (add, edit, batch import).
// Nothing when a record or picture is cut short.
std::optional<std::vector<GatePerson>> parse_persons(std::span<const std::uint8_t> payload);

// One list-file entry for a person: the record in the 512-byte head and the
// picture in the body, both framed by their marks. Pictures longer than the
// body can hold are cut; the record's picture length says what was kept.
std::vector<std::uint8_t> make_list_entry(const GatePerson& person);
// The person of an entry; nothing when its marks are wrong.
std::optional<GatePerson> parse_list_entry(std::span<const std::uint8_t> entry);

// The numbers in a batch-delete list ("1,2,3" or any non-digit separators).
std::vector<std::uint32_t> parse_number_list(std::string_view text);

}  // namespace devsim::gate
