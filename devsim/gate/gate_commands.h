// How the simulated gate answers a command, the same for its connected-in
// session and its per-request connections; the two transports only wrap the
// answer differently (and handle the streaming commands themselves).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "devsim/gate/gate_store.h"

namespace devsim::gate {

struct GateRequest {
    std::uint16_t command = 0;
    std::int32_t param1 = 0;
    std::int32_t param2 = 0;
    std::span<const std::uint8_t> payload;
    bool logged_on = false;  // arrived on a per-request connection
};

struct GateReply {
    bool send = false;  // false: this command gets no answer
    std::uint16_t result = wire::RET_SUCCESS;
    std::int32_t count = 0;  // header offset 16 (the count of CMD_IMPORT_REQ_COUNT)
    std::vector<std::uint8_t> payload;
};

// A test's own answer for one command; it replaces the built-in one.
using GateResponder = std::function<GateReply(const GateRequest&)>;

class GateCommands {
public:
    // Results per CMD_READ_DATA_ITEM page.
    static constexpr std::size_t SEARCH_PAGE_RECORDS = 10;

    explicit GateCommands(GateStore& store) : store_(store) {}

    GateReply answer(const GateRequest& request);

    // The next CMD_READ_DATA_ITEM answers carry these payloads, in order,
    // before any built from the store.
    void queue_search_page(std::vector<std::uint8_t> payload);
    void set_responder(std::uint16_t command, GateResponder responder);  // empty: built-in again

private:
    GateReply builtin(const GateRequest& request);
    GateReply start_search(const GateRequest& request);
    GateReply next_search_page();

    GateStore& store_;
    std::mutex mutex_;
    std::map<std::uint16_t, GateResponder> responders_;
    std::deque<std::vector<std::uint8_t>> queued_pages_;
    std::uint32_t search_type_ = 0;
    std::size_t search_cursor_ = 0;
};

}  // namespace devsim::gate
