/*
 * Hands a block of search results to a sink one record at a time. walk_for picks, from the session
 * kind and the search type, how the records are laid out and which of their texts are converted.
 * record_length measures each record and rejects any that runs past the block. walk_search_results
 * then steps through the records, converting their texts to the system codeset before each goes to
 * the sink. The same type number can map to a different layout for each of the two session kinds.
 */
#include "OmbrixApi/SearchResults.h"

#include <span>

#include "OmbrixApi/TextFields.h"

namespace ombrix {

namespace {

using protocol::gate::EventRecord;
using protocol::gate::load_u32;
using protocol::gate::PersonRecord;

constexpr TextField kRecord96Text[] = {protocol::gate::SEARCH_RECORD96_TEXT};

enum class Shape { none, person, record64, event, record96, whole };

struct Walk {
  Shape shape = Shape::none;
  std::span<const TextField> fields;
};

Walk walk_for(SessionKind kind, int32_t type) {
  if (kind == SessionKind::connected_in) {
    switch (type) {
      case 0: case 4: case 5: return {Shape::person, PersonRecord::TEXTS};
      case 1: return {Shape::record64, {}};
      case 2: return {Shape::event, EventRecord::SEARCH_TEXTS};
      case 3: return {Shape::record96, kRecord96Text};
      // Type 6 converts only the first of the event's search texts.
      case 6: return {Shape::event, std::span(EventRecord::SEARCH_TEXTS).first(1)};
      case 7: case 17: case 18: case 19: case 20: return {Shape::whole, {}};
      default: return {};
    }
  }
  switch (type) {
    case 0: case 4: return {Shape::person, PersonRecord::TEXTS};
    case 1: return {Shape::record64, {}};
    case 2: case 7: return {Shape::event, EventRecord::SEARCH_TEXTS};
    case 17: case 18: return {Shape::whole, {}};
    default: return {};
  }
}

// Total length of the record at `p` with `left` bytes at hand, or 0 when its
// fixed part or its announced extras do not fit.
size_t record_length(Shape shape, const uint8_t* p, size_t left) {
  namespace g = protocol::gate;
  size_t fixed = 0;
  uint64_t extra = 0;
  switch (shape) {
    case Shape::person:
      fixed = PersonRecord::SIZE;
      if (left >= fixed) extra = load_u32(p + PersonRecord::PICTURE_LENGTH_OFFSET);
      break;
    case Shape::record64:
      fixed = g::SEARCH_RECORD64_SIZE;
      if (left >= fixed) extra = load_u32(p + g::SEARCH_RECORD64_EXTRA_LENGTH_OFFSET);
      break;
    case Shape::event:
      fixed = EventRecord::SIZE;
      // The two attachment lengths are summed in 64 bits, so two lengths near 2^32 cannot wrap
      // into a small total that seems to fit.
      if (left >= fixed)
        extra = uint64_t{load_u32(p + EventRecord::ATTACHMENT1_LENGTH_OFFSET)} +
                load_u32(p + EventRecord::ATTACHMENT2_LENGTH_OFFSET);
      break;
    // Record96 carries no extras, so its length is always its fixed size.
    case Shape::record96:
      fixed = g::SEARCH_RECORD96_SIZE;
      break;
    default:
      return 0;
  }
  if (left < fixed) return 0;
  uint64_t total = fixed + extra;
  return total <= left ? static_cast<size_t>(total) : 0;
}

}  // namespace

size_t walk_search_results(SessionKind kind, int32_t kept_type, uint8_t* data, size_t length,
                           const SearchRecordSink& sink) {
  if (data == nullptr || length == 0) return 0;
  Walk walk = walk_for(kind, kept_type);
  if (walk.shape == Shape::none) return 0;
  // A whole block goes to the sink once, with no text conversion, and counts as one record.
  if (walk.shape == Shape::whole) {
    sink(kept_type, data, length);
    return 1;
  }
  size_t handed = 0;
  for (size_t offset = 0; offset < length;) {
    uint8_t* record = data + offset;
    size_t n = record_length(walk.shape, record, length - offset);
    // A zero length ends the walk, so no bytes after a short or overlong record are handed on.
    if (n == 0) break;
    convert_fields(record, n, walk.fields, TextDirection::to_system);
    sink(kept_type, record, n);
    ++handed;
    offset += n;
  }
  return handed;
}

}  // namespace ombrix
