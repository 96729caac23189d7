/*
 * Turns one command-line failure switch into a FaultOption, or into nothing when any part of the
 * text is off. next_part splits the text at commas. The first part must be a kind spelled in
 * kKinds. Every later part must be key=value, with the key on or count, each given at most once.
 * Keys left out keep the FaultOption defaults.
 */
#include "devsim/gate/gate_fault_option.h"

#include <charconv>
#include <utility>

namespace devsim::gate {

namespace {

// GateFault::none has no spelling here, so an unknown kind leaves option.fault at none and the
// parse fails.
constexpr std::pair<std::string_view, GateFault> kKinds[] = {
    {"no-reply", GateFault::no_reply},
    {"wrong-marks", GateFault::wrong_marks},
    {"short-payload", GateFault::short_payload},
    {"silence", GateFault::silence},
    {"disconnect-mid-message", GateFault::disconnect_mid_message},
};

// Cuts the text before the next comma off `rest`.
std::string_view next_part(std::string_view* rest) {
    // With no comma, find gives npos, substr takes all of rest and rest becomes empty, which ends
    // the caller's loop; "a,b" yields "a" and leaves "b".
    const auto comma = rest->find(',');
    const std::string_view part = rest->substr(0, comma);
    *rest = comma == std::string_view::npos ? std::string_view{} : rest->substr(comma + 1);
    return part;
}

}  // namespace

std::optional<FaultOption> parse_fault_option(std::string_view text) {
    FaultOption option;
    std::string_view rest = text;
    const std::string_view kind = next_part(&rest);
    for (const auto& [name, fault] : kKinds)
        if (kind == name) option.fault = fault;
    // This also rejects empty text, since the empty kind matches no name.
    if (option.fault == GateFault::none) return std::nullopt;
    bool sawOn = false, sawCount = false;
    while (!rest.empty()) {
        const std::string_view part = next_part(&rest);
        const auto eq = part.find('=');
        // An empty middle part, as in "silence,,count=2", has no '=' and fails here.
        if (eq == std::string_view::npos) return std::nullopt;
        const std::string_view key = part.substr(0, eq);
        const std::string_view value = part.substr(eq + 1);
        // A repeated key, such as a second on=, fails the sawOn test, falls to the else branch and
        // fails the parse.
        if (key == "on" && !sawOn) {
            sawOn = true;
            // Both flags are set from one value, so afterwards exactly one of them is true; any
            // value other than session or request fails.
            option.session = value == "session";
            option.request = value == "request";
            if (!option.session && !option.request) return std::nullopt;
        } else if (key == "count" && !sawCount) {
            sawCount = true;
            int n = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
            // The end check rejects trailing text such as "5x", and the range 1..1000000 keeps
            // count=0 away from FaultSwitch::set, where 0 would switch the fault off.
            if (error != std::errc{} || end != value.data() + value.size() || n < 1 || n > 1000000)
                return std::nullopt;
            option.count = n;
        } else {
            return std::nullopt;
        }
    }
    // A trailing comma leaves an empty part that the loop never sees.
    if (!text.empty() && text.back() == ',') return std::nullopt;
    return option;
}

}  // namespace devsim::gate
