/*
 * Keeps each parameter type's bytes and its answer behaviour in two maps behind one mutex,
 * together with the server name that a write of type 4 changes. Every method holds the lock for
 * its whole body and hands back copies, so callers on other threads never see a map while it is
 * changing.
 */
#include "devsim/video/parameter_store.h"

#include <algorithm>

namespace devsim::video {

ParameterStore::ParameterStore(std::string server_name) : server_name_(std::move(server_name)) {}

std::vector<std::uint8_t> ParameterStore::get(std::int32_t type) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(type);
    // A read of an unset type stores nothing; each read builds the default afresh, so type 2 gives
    // 62, 63, 64 and onward.
    return it != values_.end() ? it->second : default_bytes(type);
}

void ParameterStore::set(std::int32_t type, std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    values_[type] = std::move(bytes);
}

std::vector<std::uint8_t> ParameterStore::default_bytes(std::int32_t type) {
    std::vector<std::uint8_t> bytes(100);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(type * 31 + i);
    return bytes;
}

ParameterBehaviour ParameterStore::behaviour(std::int32_t type) const {
    std::lock_guard lock(mutex_);
    const auto it = behaviours_.find(type);
    // An unconfigured type answers normally: result 0, not silent, and param3 echoed.
    return it != behaviours_.end() ? it->second : ParameterBehaviour{};
}

void ParameterStore::set_behaviour(std::int32_t type, ParameterBehaviour behaviour) {
    std::lock_guard lock(mutex_);
    behaviours_[type] = behaviour;
}

void ParameterStore::apply_write(std::int32_t type, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    // The whole payload becomes the value, even for the name type.
    values_[type].assign(bytes.begin(), bytes.end());
    if (type != SERVER_NAME_PARAMETER_TYPE) return;
    const std::size_t limit = std::min(bytes.size(), SERVER_NAME_WRITE_LIMIT);
    // The name ends at the first zero within the first 32 bytes, or after 32 bytes if there is
    // none; a 40-byte write with a zero at index 10 gives a 10-character name.
    const auto end = std::find(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(limit), std::uint8_t{0});
    server_name_.assign(bytes.begin(), end);
}

std::string ParameterStore::server_name() const {
    std::lock_guard lock(mutex_);
    return server_name_;
}

}  // namespace devsim::video
