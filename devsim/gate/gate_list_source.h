// The entries of a person-list export, made one message at a time: from the
// gate's persons, or from a generator when the test asks for a list of a
// given size, so a list of hundreds of megabytes streams without ever being
// held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "devsim/gate/gate_store.h"

namespace devsim::gate {

class ListSource {
public:
    // generated > 0: that many generated entries instead of the store's persons.
    ListSource(const GateStore& store, std::size_t generated, std::size_t per_message);

    std::size_t total() const { return total_; }
    std::size_t messages() const { return (total_ + per_message_ - 1) / per_message_; }
    // The next message's entries into out (replacing its contents); false
    // when every entry has been given out.
    bool next(std::vector<std::uint8_t>& out, std::uint32_t* entries);

private:
    std::vector<GatePerson> persons_;
    std::size_t total_;
    std::size_t per_message_;
    std::size_t given_ = 0;
    GatePerson generated_;
};

}  // namespace devsim::gate
