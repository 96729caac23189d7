// The server's parameters as the logon connection reads and writes them, one
// byte string per type, and how the server is told to answer for a type.
// Shared by every connection and the test thread, so everything is locked.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devsim::video {

inline constexpr std::int32_t SERVER_NAME_PARAMETER_TYPE = 4;
inline constexpr std::size_t SERVER_NAME_WRITE_LIMIT = 32;

// How the server answers requests of one parameter type.
struct ParameterBehaviour {
    std::int32_t result = 0;                  // non-zero: answer with it, no body, store nothing
    bool silent = false;                      // never answer (and store no write)
    std::optional<std::int32_t> reply_param3; // default: echo the request's (type 0: the block index)
};

class ParameterStore {
public:
    explicit ParameterStore(std::string server_name);

    // A type nobody set reads as default_bytes(type).
    std::vector<std::uint8_t> get(std::int32_t type) const;
    void set(std::int32_t type, std::vector<std::uint8_t> bytes);
    // 100 bytes of a pattern that differs per type, so a mixed-up type shows.
    static std::vector<std::uint8_t> default_bytes(std::int32_t type);

    ParameterBehaviour behaviour(std::int32_t type) const;
    void set_behaviour(std::int32_t type, ParameterBehaviour behaviour);

    // Takes written bytes as the new value; a write of the server name type
    // also renames the server (its first 32 characters, up to a zero).
    void apply_write(std::int32_t type, std::span<const std::uint8_t> bytes);
    std::string server_name() const;

private:
    mutable std::mutex mutex_;
    std::map<std::int32_t, std::vector<std::uint8_t>> values_;
    std::map<std::int32_t, ParameterBehaviour> behaviours_;
    std::string server_name_;
};

}  // namespace devsim::video
