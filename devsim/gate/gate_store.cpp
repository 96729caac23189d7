/*
 * Holds a simulated gate's state behind one mutex, which every method touching stored state locks,
 * so the session, request connections and the test can call it at once. Readers return copies
 * rather than references, so no caller holds data the lock no longer guards. Missing configuration
 * blocks, door passwords and the snapshot are generated when read instead of stored. Groups,
 * age/gender text and the record file list are built fresh on every call and touch no stored
 * state.
 */
#include "devsim/gate/gate_store.h"

#include <algorithm>
#include <cstdio>

namespace devsim::gate {

namespace {
// IPC parameter types get 1024-byte default blocks and every other type 512; REC_FILES is the
// entry count of rec_file_list.
constexpr std::size_t CONFIG_BLOCK_SIZE = 512;
constexpr std::size_t IPC_PARAM_SIZE = 1024;
constexpr std::size_t REC_FILES = 3;

// A configuration block nobody has written yet: recognisable by its type.
std::vector<std::uint8_t> default_block(std::uint16_t type, std::size_t size) {
    std::vector<std::uint8_t> block(size);
    // Byte i is the low 8 bits of type + i, and then the first four bytes are overwritten with the
    // type; for type 0x0102, byte 4 is 0x06.
    for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<std::uint8_t>(type + i);
    wire::store_u32(block.data(), type);
    return block;
}
}  // namespace

// Large defaults are made when first asked for, so that thousands of idle
// simulated gates (the connection benchmarks) stay small.
GateStore::GateStore() : config_text_("Gate \xE9\x97\xA8\xE7\xA6\x81 simulator") {}

// Existing numbers are overwritten, and capacity is not checked.
void GateStore::seed_persons(std::size_t count, std::size_t picture_size, std::uint32_t first) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
        const auto number = static_cast<std::uint32_t>(first + i);
        persons_[number] = make_person(number, "Person " + std::to_string(number), picture_size);
    }
}

// Numbers continue from the current count: seeding 3 and then 2 gives events 1..5.
void GateStore::seed_events(std::size_t count, std::size_t attachment_size) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i)
        events_.push_back(make_event(static_cast<std::uint32_t>(events_.size() + 1), attachment_size));
}

std::uint16_t GateStore::put_person(const GatePerson& person, bool must_exist) {
    std::lock_guard lock(mutex_);
    const auto it = persons_.find(person.number());
    if (must_exist && it == persons_.end()) return wire::RET_ERROR;
    // Capacity limits only new numbers. With capacity 2 and persons 1 and 2, adding 3 fails while
    // editing 2 succeeds; lowering the capacity keeps everyone already stored.
    if (it == persons_.end() && persons_.size() >= capacity_) return wire::RET_ERROR;
    persons_[person.number()] = person;
    return wire::RET_SUCCESS;
}

bool GateStore::erase_person(std::uint32_t number) {
    std::lock_guard lock(mutex_);
    return persons_.erase(number) > 0;
}

std::optional<GatePerson> GateStore::person(std::uint32_t number) const {
    std::lock_guard lock(mutex_);
    const auto it = persons_.find(number);
    if (it == persons_.end()) return std::nullopt;
    return it->second;
}

std::vector<GatePerson> GateStore::persons() const {
    std::lock_guard lock(mutex_);
    std::vector<GatePerson> out;
    out.reserve(persons_.size());
    // Map order gives ascending numbers.
    for (const auto& [number, p] : persons_) out.push_back(p);
    return out;
}

std::size_t GateStore::person_count() const {
    std::lock_guard lock(mutex_);
    return persons_.size();
}

void GateStore::clear_persons() {
    std::lock_guard lock(mutex_);
    persons_.clear();
}

std::uint32_t GateStore::person_capacity() const {
    std::lock_guard lock(mutex_);
    return capacity_;
}

void GateStore::set_person_capacity(std::uint32_t capacity) {
    std::lock_guard lock(mutex_);
    capacity_ = capacity;
}

void GateStore::add_event(GateEvent event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

std::vector<GateEvent> GateStore::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<std::uint8_t> GateStore::config(std::uint16_t type) const {
    std::lock_guard lock(mutex_);
    const auto it = config_.find(type);
    if (it != config_.end()) return it->second;
    const bool ipc = type == wire::CMD_GET_IPC_PARAM || type == wire::CMD_GET_ENTER_IPC_PARAM;
    // The default is not stored, so each read rebuilds it until set_config supplies a block for
    // that type.
    return default_block(type, ipc ? IPC_PARAM_SIZE : CONFIG_BLOCK_SIZE);
}

void GateStore::set_config(std::uint16_t type, std::vector<std::uint8_t> block) {
    std::lock_guard lock(mutex_);
    config_[type] = std::move(block);
}

std::string GateStore::config_text() const {
    std::lock_guard lock(mutex_);
    return config_text_;
}

void GateStore::set_config_text(std::string text) {
    std::lock_guard lock(mutex_);
    config_text_ = std::move(text);
}

std::vector<std::uint8_t> GateStore::door_passwords() const {
    std::lock_guard lock(mutex_);
    if (door_passwords_.empty()) return std::vector<std::uint8_t>(wire::DOOR_PASSWORD_BLOCK_SIZE, 0);
    return door_passwords_;
}

void GateStore::set_door_passwords(std::span<const std::uint8_t> block) {
    std::lock_guard lock(mutex_);
    // The stored block is always DOOR_PASSWORD_BLOCK_SIZE bytes: shorter input is zero-padded and
    // longer input is cut.
    door_passwords_.assign(wire::DOOR_PASSWORD_BLOCK_SIZE, 0);
    std::copy_n(block.begin(), std::min(block.size(), door_passwords_.size()), door_passwords_.begin());
}

wire::GroupTenBlock GateStore::group_block() const {
    wire::GroupTenBlock b;
    // Group i gets leading value i + 1, text "Group i+1" and trailing value 100 + i; group 0 gives
    // 1, "Group 1", 100.
    for (std::size_t i = 0; i < wire::GroupTenBlock::GROUPS; ++i) {
        b.set_leading(i, static_cast<std::uint32_t>(i + 1));
        b.set_text(wire::GroupTenBlock::text_field(i), "Group " + std::to_string(i + 1));
        b.set_trailing(i, static_cast<std::uint32_t>(100 + i));
    }
    return b;
}

std::vector<std::uint8_t> GateStore::group_info() const {
    const auto block = group_block();
    return {block.bytes.begin(), block.bytes.end()};
}

std::string GateStore::age_gender_text() const { return "age=34;gender=1;work=2"; }

std::vector<std::uint8_t> GateStore::snapshot() const {
    std::lock_guard lock(mutex_);
    // With no snapshot set, a 20000-byte picture is generated on each call.
    return snapshot_.empty() ? fake_jpeg(0x5A5A, 20000) : snapshot_;
}

void GateStore::set_snapshot(std::vector<std::uint8_t> picture) {
    std::lock_guard lock(mutex_);
    snapshot_ = std::move(picture);
}

std::vector<std::uint8_t> GateStore::rec_file_list() const {
    std::vector<std::uint8_t> list(REC_FILES * wire::REC_FILE_ENTRY_SIZE, 0);
    for (std::size_t i = 0; i < REC_FILES; ++i) {
        std::uint8_t* entry = list.data() + i * wire::REC_FILE_ENTRY_SIZE;
        // Each entry holds its 1-based index, then a name such as "rec_0001.dat" in a 64-byte text
        // field at offset 4; the rest stays zero.
        wire::store_u32(entry, static_cast<std::uint32_t>(i + 1));
        char name[64];
        std::snprintf(name, sizeof name, "rec_%04u.dat", static_cast<unsigned>(i + 1));
        wire::write_text(entry + 4, sizeof name, name);
    }
    return list;
}

std::int8_t GateStore::device_type() const {
    std::lock_guard lock(mutex_);
    return device_type_;
}

void GateStore::set_device_type(std::int8_t type) {
    std::lock_guard lock(mutex_);
    device_type_ = type;
}

void GateStore::record_door_opened(std::int32_t door) {
    std::lock_guard lock(mutex_);
    doors_.push_back(door);
}

std::vector<std::int32_t> GateStore::doors_opened() const {
    std::lock_guard lock(mutex_);
    return doors_;
}

void GateStore::record_firmware(FirmwareUpload upload) {
    std::lock_guard lock(mutex_);
    // Doors, firmware and serial data are append-only logs kept in arrival order.
    firmware_.push_back(upload);
}

std::vector<FirmwareUpload> GateStore::firmware() const {
    std::lock_guard lock(mutex_);
    return firmware_;
}

void GateStore::record_serial_data(std::span<const std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    // The bytes are copied, so the caller may reuse its buffer.
    serial_.emplace_back(data.begin(), data.end());
}

std::vector<std::vector<std::uint8_t>> GateStore::serial_data() const {
    std::lock_guard lock(mutex_);
    return serial_;
}

}  // namespace devsim::gate
