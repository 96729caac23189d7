#include "devsim/gate/gate_list_source.h"

#include <algorithm>

namespace devsim::gate {

namespace {
// Generated persons carry pictures this large, so a list's size is about
// its entry count times the entry size, as with real faces.
constexpr std::size_t GENERATED_PICTURE_SIZE = 30000;
}  // namespace

ListSource::ListSource(const GateStore& store, std::size_t generated, std::size_t per_message)
    : total_(generated), per_message_(std::max<std::size_t>(per_message, 1)) {
    if (generated == 0) {
        persons_ = store.persons();
        total_ = persons_.size();
    } else {
        generated_ = make_person(1, "Generated", GENERATED_PICTURE_SIZE);
    }
}

bool ListSource::next(std::vector<std::uint8_t>& out, std::uint32_t* entries) {
    out.clear();
    const std::size_t count = std::min(per_message_, total_ - given_);
    *entries = static_cast<std::uint32_t>(count);
    if (count == 0) return false;
    out.reserve(count * wire::LIST_ENTRY_SIZE);
    for (std::size_t i = 0; i < count; ++i, ++given_) {
        GatePerson* person = &generated_;
        if (persons_.empty()) {
            // One person, numbered anew each time: only the number differs.
            generated_.record.set_u32(PERSON_NUMBER_OFFSET, static_cast<std::uint32_t>(given_ + 1));
        } else {
            person = &persons_[given_];
        }
        const auto entry = make_list_entry(*person);
        out.insert(out.end(), entry.begin(), entry.end());
    }
    return true;
}

}  // namespace devsim::gate
