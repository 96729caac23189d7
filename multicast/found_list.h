// The devices a search has heard from, filled by the receive threads and
// drained by the search thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "multicast/found_item.h"

namespace multicast {

class FoundList {
public:
    // A flood of answers with made-up keys must not grow the list without
    // end; far more devices than any network segment holds.
    static constexpr size_t kMaxItems = 4096;

    // False when the device is already listed or the list is full.
    bool add(const FoundItem& item);
    void clear();
    // Everything listed, in arrival order; the list is empty afterwards.
    std::vector<FoundItem> take_all();
    size_t size() const;

private:
    mutable std::mutex mutex_;
    std::vector<FoundItem> items_;
};

}  // namespace multicast
