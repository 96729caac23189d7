/*
 * Keeps found devices under one mutex, shared by the receive threads that add and the search
 * thread that drains.
 */
#include "multicast/found_list.h"

#include <algorithm>

namespace multicast {

bool FoundList::add(const FoundItem& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.size() >= kMaxItems) return false;
    // The first answer that same_device matches is kept; later matching ones are refused.
    if (std::any_of(items_.begin(), items_.end(), [&](const FoundItem& i) { return same_device(i, item); }))
        return false;
    items_.push_back(item);
    return true;
}

void FoundList::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.clear();
}

std::vector<FoundItem> FoundList::take_all() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<FoundItem> out;
    // Swapping empties the list in one locked step, so no add can fall between reading and
    // clearing.
    out.swap(items_);
    return out;
}

size_t FoundList::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_.size();
}

}  // namespace multicast
