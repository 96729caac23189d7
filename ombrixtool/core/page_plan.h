#pragma once
// How a search or export walks its records: pages of at most pageSize from
// record 0, the last one holding the rest. After every full page the caller
// may end the walk (its stop flag was set meanwhile).

#include <functional>

// fetch(beginNo, requestCount) runs one page and returns false to end the
// walk; its result after the last page does not matter.
inline void WalkPages(int total, int pageSize, const std::function<bool(int beginNo, int requestCount)>& fetch) {
    int beginNo = 0;
    while (total > 0) {
        const int rest = total - beginNo;
        if (rest <= pageSize) {
            fetch(beginNo, rest);
            return;
        }
        if (!fetch(beginNo, pageSize))
            return;
        beginNo += pageSize;
    }
}
