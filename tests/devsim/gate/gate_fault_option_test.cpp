// The failure switches as ombrix-gate-device's command line gives them.
#include "devsim/gate/gate_fault_option.h"

#include <gtest/gtest.h>

namespace {

using devsim::gate::GateFault;
using devsim::gate::parse_fault_option;

// Each case pairs an option text with the kind, the two sides and the count it should give. When
// on= is left out, both sides come back true, and a missing count reads as -1. After the kind, the
// order of the clauses does not matter.
TEST(GateFaultOption, KindSideAndCount) {
    struct Case {
        const char* text;
        GateFault fault;
        bool session, request;
        int count;
    };
    const Case cases[] = {
        {"silence", GateFault::silence, true, true, -1},
        {"no-reply,on=request,count=2", GateFault::no_reply, false, true, 2},
        {"disconnect-mid-message,count=1,on=session", GateFault::disconnect_mid_message, true, false, 1},
        {"short-payload", GateFault::short_payload, true, true, -1},
        {"wrong-marks,on=session", GateFault::wrong_marks, true, false, -1},
    };
    for (const Case& c : cases) {
        const auto option = parse_fault_option(c.text);
        ASSERT_TRUE(option) << c.text;
        EXPECT_EQ(option->fault, c.fault) << c.text;
        EXPECT_EQ(option->session, c.session) << c.text;
        EXPECT_EQ(option->request, c.request) << c.text;
        EXPECT_EQ(option->count, c.count) << c.text;
    }
}

// Refused forms include an empty text, unknown kinds, leading or trailing commas, on=both, a bare
// on, a repeated on=, zero, negative, empty or non-numeric counts, and an unknown key such as nth.
TEST(GateFaultOption, AnythingElseIsRefused) {
    for (const char* text : {"", "none", "bogus", "silence,", "silence,on=both", "silence,on", "silence,count=0",
                             "silence,count=-1", "silence,count=2x", "silence,count=", "silence,nth=1",
                             "silence,on=session,on=request", ",silence"}) {
        // Parsing is checked only as a truth value, so any refusal passes however it is reported,
        // and the failing text is printed beside the failure.
        EXPECT_FALSE(parse_fault_option(text)) << text;
    }
}

}  // namespace
