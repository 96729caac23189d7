// Walking a block of search results: the search type the caller gave decides
// what kind of record the block holds, and each record goes to the search
// callback on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ombrix {

enum class SessionKind { connected_in, logged_on };

// Called once per record with the type to report, the record and its length
// (record plus what follows it).
using SearchRecordSink = std::function<void(int32_t type, uint8_t* record, size_t length)>;

// Walks `data` from its start, converting each record's texts in place. Only
// records that lie wholly inside the block are handed on: a record whose
// lengths point past the end stops the walk, so the application never gets a
// pointer to bytes the gate did not send. Unknown types hand on nothing.
// Returns the number of records handed on.
size_t walk_search_results(SessionKind kind, int32_t kept_type, uint8_t* data, size_t length,
                           const SearchRecordSink& sink);

}  // namespace ombrix
