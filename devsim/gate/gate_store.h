// Everything a simulated gate holds: its persons, its event log, its
// configuration blocks, door passwords, groups, snapshot, record files, and
// what it was told to do (doors opened, firmware received, RS-485 data).
// Thread-safe: the connected-in session, per-request connections and the test
// all reach it at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devsim/gate/gate_records.h"

namespace devsim::gate {

struct FirmwareUpload {
    std::uint64_t bytes = 0;
    std::uint64_t fnv = 0;  // FNV-1a 64 of the file
};

class GateStore {
public:
    GateStore();
    GateStore(const GateStore&) = delete;
    GateStore& operator=(const GateStore&) = delete;

    // Persons numbered first..first+count-1 ("Person N"), pictures of the
    // given size; events numbered 1..count with attachments of that size.
    void seed_persons(std::size_t count, std::size_t picture_size, std::uint32_t first = 1);
    void seed_events(std::size_t count, std::size_t attachment_size);

    // Add (must_exist false) or edit (true). Returns the result word:
    // RET_SUCCESS, or RET_ERROR when an edited person is unknown or the store
    // is full.
    std::uint16_t put_person(const GatePerson& person, bool must_exist);
    bool erase_person(std::uint32_t number);
    std::optional<GatePerson> person(std::uint32_t number) const;
    std::vector<GatePerson> persons() const;  // by number
    std::size_t person_count() const;
    void clear_persons();
    std::uint32_t person_capacity() const;
    void set_person_capacity(std::uint32_t capacity);

    void add_event(GateEvent event);
    std::vector<GateEvent> events() const;

    // Configuration blocks by the type that reads them.
    std::vector<std::uint8_t> config(std::uint16_t type) const;
    void set_config(std::uint16_t type, std::vector<std::uint8_t> block);
    std::string config_text() const;  // UTF-8
    void set_config_text(std::string text);

    std::vector<std::uint8_t> door_passwords() const;  // DOOR_PASSWORD_BLOCK_SIZE bytes
    void set_door_passwords(std::span<const std::uint8_t> block);

    wire::GroupTenBlock group_block() const;
    std::vector<std::uint8_t> group_info() const;
    std::string age_gender_text() const;
    std::vector<std::uint8_t> snapshot() const;
    void set_snapshot(std::vector<std::uint8_t> picture);  // empty: the built-in one again
    std::vector<std::uint8_t> rec_file_list() const;  // whole REC_FILE_ENTRY_SIZE entries
    std::int8_t device_type() const;
    void set_device_type(std::int8_t type);

    void record_door_opened(std::int32_t door);
    std::vector<std::int32_t> doors_opened() const;
    void record_firmware(FirmwareUpload upload);
    std::vector<FirmwareUpload> firmware() const;
    void record_serial_data(std::span<const std::uint8_t> data);
    std::vector<std::vector<std::uint8_t>> serial_data() const;

private:
    mutable std::mutex mutex_;
    std::map<std::uint32_t, GatePerson> persons_;
    std::uint32_t capacity_ = 50000;
    std::vector<GateEvent> events_;
    std::map<std::uint16_t, std::vector<std::uint8_t>> config_;
    std::string config_text_;
    std::vector<std::uint8_t> door_passwords_;  // empty: all zero
    std::vector<std::uint8_t> snapshot_;        // empty: the built-in picture
    std::int8_t device_type_ = 1;
    std::vector<std::int32_t> doors_;
    std::vector<FirmwareUpload> firmware_;
    std::vector<std::vector<std::uint8_t>> serial_;
};

}  // namespace devsim::gate
