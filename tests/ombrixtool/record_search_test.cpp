// "Record Search" against a simulated gate: pages, counts, messages, the
// busy set, Stop, and a search started while the previous one finishes.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <condition_variable>
#include <mutex>

#include "gate_window_fixture.h"
#include "ombrixtool/core/gate_answer.h"
#include "ombrixtool/core/search_device_dlg.h"

using namespace gate_sim;

namespace {

// Parses the request body as JSON and reads an integer from its "info" object; -999 stands for a
// key that is not there, so a missing field fails the comparisons below instead of reading as
// zero.
int InfoInt(const SimRequest& request, const char* key) {
    JsonPtr body(cJSON_Parse(request.body.c_str()));
    const cJSON* value = cJSON_GetObjectItem(cJSON_GetObjectItem(body.get(), "info"), key);
    return value ? value->valueint : -999;
}

// One (BeginNO, RequestCount) pair for each SearchControl request the sim recorded, that is, for
// each page the search asked for.
std::vector<std::pair<int, int>> Pages(const GateHttpSim& sim) {
    std::vector<std::pair<int, int>> pages;
    for (const SimRequest& request : RequestsOf(sim, "SearchControl"))
        pages.emplace_back(InfoInt(request, "BeginNO"), InfoInt(request, "RequestCount"));
    return pages;
}

}  // namespace

class RecordSearchTest : public GateWindowTest {};

TEST_F(RecordSearchTest, ListsEveryRecordOfTheSpanInPagesOf100) {
    // The device id is set on the dataset so the test can check that it is carried from
    // GetSysParam into every later request and into the logged-in list.
    GateDataset dataset = GateDataset::Generate(Records(250, 0));
    dataset.deviceId = 77;
    auto sim = StartSim(std::move(dataset));
    ASSERT_TRUE(sim);
    StartWithGate(*sim);
    Click(IDC_BTN_RECORD_SEARCH);
    WaitIdle();

    EXPECT_EQ(Boxes(), std::vector<std::string>{"Tips/Search finish"});
    EXPECT_TRUE(BusySetEnabled(true));
    EXPECT_EQ(shared.GetItemText(IDC_STATIC_TOTAL), "Tips/Total:250");
    ASSERT_EQ(RecordRows(), 250);
    // Records are numbered from one, so the last of 250 rows, index 249, shows "250".
    EXPECT_EQ(shared.ListGetItemText(IDC_LIST_RECORD, 249, 0), "250");
    EXPECT_EQ(shared.ListGetItemText(IDC_LIST_RECORD, 0, 3), "2020-08-07T00:00:00");
    // 250 records in pages of 100 start at 0, 100 and 200, and the last page asks only for the 50
    // that are left.
    EXPECT_EQ(Pages(*sim), (std::vector<std::pair<int, int>>{{0, 100}, {100, 100}, {200, 50}}));

    // The identifier GetSysParam fetched goes with every later request.
    const auto count = RequestsOf(*sim, "SearchControlNum");
    ASSERT_EQ(count.size(), 1u);
    EXPECT_EQ(InfoInt(count[0], "DeviceID"), 77);
    for (const SimRequest& page : RequestsOf(*sim, "SearchControl")) {
        EXPECT_EQ(InfoInt(page, "DeviceID"), 77);
        EXPECT_EQ(InfoInt(page, "Picture"), 0);
    }
    ASSERT_EQ(dlg->LoggedInList().size(), 1u);
    EXPECT_EQ(dlg->LoggedInList()[0].deviceId, 77);
}

TEST_F(RecordSearchTest, NothingStartsWithoutExactlyOneLoggedInDevice) {
    auto sim = StartSim(5, 0);
    ASSERT_TRUE(sim);
    // The extra device gives the list a second row that is never logged in.
    StartWithGate(*sim, {{"10.1.1.1", "u", "p"}});
    struct Case {
        std::vector<int> checked;
        const char* message;
    };
    // Only the first two rows exist: none checked, both checked, then only the added row, which is
    // not logged in.
    const Case cases[] = {
        {{}, "Tips/Please check device"},
        {{0, 1}, "Tips/Only one device can be edited"},
        {{1}, "Tips/Please Logon device first"},
    };
    for (const Case& c : cases) {
        // Boxes are cleared for each case, so each case's message is compared on its own.
        ui.boxes.clear();
        // Sets each row's check to whether the case lists that row, clearing checks left by the
        // previous case.
        for (int row = 0; row < 2; ++row)
            view.CheckRow(IDC_LIST_DEVICE, row, std::find(c.checked.begin(), c.checked.end(), row) != c.checked.end());
        Click(IDC_BTN_RECORD_SEARCH);
        WaitIdle();
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.message});
    }
    // No case may reach the gate, so the sim must have seen no request at all.
    EXPECT_TRUE(sim->Requests().empty());

    // Stop while nothing runs only gives the buttons back.
    ui.boxes.clear();
    // Login is disabled first, so the check below proves that Stop with no search running enables
    // the busy set again.
    shared.EnableItem(IDC_BTN_LOGIN, false);
    Click(IDC_BTN_STOP);
    EXPECT_TRUE(BusySetEnabled(true));
    EXPECT_TRUE(Boxes().empty());
}

// One failure case: the faults given to the sim, whether to set an equal start and end time, the
// expected boxes, the rows left in the record list, and how many SearchControl page requests were
// sent.
struct SearchFailure {
    const char* name;
    std::vector<FaultRule> faults;
    bool reversedSpan;
    std::vector<std::string> boxes;
    int rows;
    std::size_t pageRequests;
};

class RecordSearchFailureTest : public GateWindowTest, public ::testing::WithParamInterface<SearchFailure> {};

TEST_P(RecordSearchFailureTest, EndsAsTheOperatorExpects) {
    const SearchFailure& c = GetParam();
    auto sim = StartSim(250, 0, c.faults);
    ASSERT_TRUE(sim);
    StartWithGate(*sim);
    if (c.reversedSpan)
        SetSpan("12:00:00", "12:00:00");
    Click(IDC_BTN_RECORD_SEARCH);
    WaitIdle();
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(RecordRows(), c.rows);
    EXPECT_EQ(RequestsOf(*sim, "SearchControl").size(), c.pageRequests);
    EXPECT_TRUE(BusySetEnabled(true));
    // Every message of a failed or finished search uses the same caption.
    for (const FakeBox& box : ui.boxes)
        EXPECT_EQ(box.caption, "Tips/Tips") << box.text;
}

// Builds a fault rule; the cases below pass 0 where the first matching request is hit and 1, 2 or
// 3 for a given page, and the default detail "Gate busy" is the text that shows up in the "fail"
// messages.
FaultRule Fault(const char* op, FaultKind kind, int nth = 0, const char* detail = "Gate busy") {
    FaultRule rule;
    rule.op = op;
    rule.kind = kind;
    rule.nth = nth;
    rule.detail = detail;
    return rule;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RecordSearchFailureTest,
    ::testing::Values(
        SearchFailure{"unreachable",
                      {Fault("", FaultKind::closeConnection)},
                      false,
                      {"Tips/Search failed: Tips/The gate closed the connection without an answer"},
                      0,
                      0},
        SearchFailure{"sysparam_refused", {Fault("GetSysParam", FaultKind::fail)}, false,
                      {"Tips/Search failed: Gate busy"}, 0, 0},
        SearchFailure{"count_refused", {Fault("SearchControlNum", FaultKind::fail)}, false,
                      {"Tips/Search failed: Gate busy"}, 0, 0},
        SearchFailure{"count_other_result", {Fault("SearchControlNum", FaultKind::otherResult, 0, "OK")}, false,
                      {"Tips/Search failed: Tips/The answer of the gate could not be read"}, 0, 0},
        SearchFailure{"count_not_json", {Fault("SearchControlNum", FaultKind::malformedJson)}, false,
                      {"Tips/Search failed: Tips/The answer of the gate could not be read"}, 0, 0},
        // Nothing is asked of the gate and "No data" does not follow.
        SearchFailure{"span_not_forward", {}, true, {"Tips/Search start time should not be less than end time"}, 0, 0},
        SearchFailure{"second_page_empty",
                      {Fault("SearchControl", FaultKind::emptyBody, 2)},
                      false,
                      {"Tips/Search failed: Tips/The gate sent an empty answer (Tips/100 of 250 records)"},
                      100,
                      2},
        SearchFailure{"page_not_json",
                      {Fault("SearchControl", FaultKind::malformedJson, 1)},
                      false,
                      {"Tips/Search failed: Tips/The answer of the gate could not be read (Tips/0 of 250 records)"},
                      0,
                      1},
        SearchFailure{"second_page_refused", {Fault("SearchControl", FaultKind::fail, 2)}, false,
                      {"Tips/Search failed: Gate busy (Tips/100 of 250 records)"}, 100, 2},
        SearchFailure{"second_page_short",
                      {Fault("SearchControl", FaultKind::fewerRecords, 2)},
                      false,
                      {"Tips/Search failed: Tips/The gate sent fewer records than asked (Tips/199 of 250 records)"},
                      199,
                      2},
        SearchFailure{"gate_gone_mid_search",
                      {Fault("SearchControl", FaultKind::closeConnection, 2)},
                      false,
                      {"Tips/Search failed: Tips/The gate closed the connection without an answer (Tips/100 of 250 "
                       "records)"},
                      100,
                      2},
        SearchFailure{"page_claims_more", {Fault("SearchControl", FaultKind::shortPage, 3)}, false,
                      {"Tips/Search finish"}, 250, 3}),
    [](const ::testing::TestParamInfo<SearchFailure>& info) { return std::string(info.param.name); });

TEST_F(RecordSearchTest, StopEndsTheWalkAfterThePageInFlight) {
    // The first SearchControl request is held by the sim until ReleaseHeld, which keeps the search
    // in flight while the test acts.
    auto sim = StartSim(250, 0, {Fault("SearchControl", FaultKind::hold, 1)});
    ASSERT_TRUE(sim);
    StartWithGate(*sim);
    Click(IDC_BTN_RECORD_SEARCH);
    ASSERT_TRUE(sim->WaitForHeld(1, 10000));

    // While the search runs only Stop is usable.
    for (int id : COmbrixToolDlg::BusySet())
        EXPECT_EQ(shared.IsItemEnabled(id), id == IDC_BTN_STOP) << id;
    // Stop gives the buttons back at once, before the held page has been answered.
    Click(IDC_BTN_STOP);
    EXPECT_TRUE(BusySetEnabled(true));

    sim->ReleaseHeld();
    WaitIdle();
    // The page that was in flight still lands its 100 rows, but no second page is asked for after
    // Stop.
    EXPECT_EQ(RecordRows(), 100);
    EXPECT_EQ(Pages(*sim), (std::vector<std::pair<int, int>>{{0, 100}}));
    EXPECT_EQ(Boxes(), std::vector<std::string>{
                           "Tips/Search stopped: Tips/Stopped by the operator (Tips/100 of 250 records)"});
    // The last text written to the device row's Result cell is the record count reached, 100 of
    // 250.
    EXPECT_EQ(shared.ResultCells().back(), "100/250");
    EXPECT_TRUE(BusySetEnabled(true));
}

TEST_F(RecordSearchTest, ANewSearchDropsTheAnswersOfTheOneStillFinishing) {
    auto sim = StartSim(250, 0, {Fault("SearchControl", FaultKind::hold, 1)});
    ASSERT_TRUE(sim);
    StartWithGate(*sim);
    Click(IDC_BTN_RECORD_SEARCH);
    ASSERT_TRUE(sim->WaitForHeld(1, 10000));
    Click(IDC_BTN_STOP);

    // The second search runs while the first one's page is still out.
    Click(IDC_BTN_RECORD_SEARCH);
    // Waits until the second search has sent all of its requests, its three pages included, while
    // the first search's page is still held, so the late answer arrives after the new walk.
    ASSERT_TRUE(sim->WaitForRequests(2 + 1 + 2 + 3, 10000));
    sim->ReleaseHeld();
    WaitIdle();

    // The late 100 rows of the stopped search are dropped: 250 rows, not 350.
    ASSERT_EQ(RecordRows(), 250);
    // Every 50th row shows row + 1, so numbering starts again with the new search rather than
    // going on from the old one.
    for (int row = 0; row < 250; row += 50)
        EXPECT_EQ(shared.ListGetItemText(IDC_LIST_RECORD, row, 0), std::to_string(row + 1));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Tips/Search finish"});
    EXPECT_TRUE(BusySetEnabled(true));
}

TEST_F(RecordSearchTest, AStoppedSearchFinishingLeavesTheButtonsToARunningDiscovery) {
    auto sim = StartSim(250, 0, {Fault("SearchControl", FaultKind::hold, 1)});
    ASSERT_TRUE(sim);
    StartWithGate(*sim);
    Click(IDC_BTN_RECORD_SEARCH);
    ASSERT_TRUE(sim->WaitForHeld(1, 10000));
    Click(IDC_BTN_STOP);

    // A discovery whose one probe waits until the test lets it finish.
    std::mutex lock;
    std::condition_variable changed;
    bool probing = false, finish = false;
    // The probe blocks until finish is set and then reports failure with -1, keeping the discovery
    // running for as long as the test needs.
    dlg->GateWork().Discovery().SetProbeFunction([&](const std::string&, std::uint16_t, platform::Socket*) {
        std::unique_lock<std::mutex> hold(lock);
        probing = true;
        changed.notify_all();
        changed.wait(hold, [&] { return finish; });
        return -1;
    });
    // Fills the discovery dialog with a single address and one thread and presses OK.
    ui.dialogScripts.push_back([](CToolDialog&, FakeWndView& w) {
        w.Type(IDC_SEARCH_IP_BEGIN, "127.0.0.9");
        w.Type(IDC_SEARCH_IP_END, "127.0.0.9");
        w.Type(IDC_SEARCH_EDIT_THREADS, "1");
        w.Click(IDC_SEARCH_BTN_OK);
    });
    Click(IDC_BTN_SEARCH_DEVICE);
    {
        std::unique_lock<std::mutex> hold(lock);
        // Waits until the probe has been entered, so the discovery is surely running before the
        // search is allowed to end.
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(10), [&] { return probing; }));
    }

    // The search thread ends while the discovery still probes.
    sim->ReleaseHeld();
    dlg->GateWork().JoinSearches();
    EXPECT_EQ(Boxes().back(), "Tips/Search stopped: Tips/Stopped by the operator (Tips/100 of 250 records)");
    // The ending search must not give the buttons back while the discovery still runs.
    EXPECT_TRUE(BusySetEnabled(false));

    {
        std::lock_guard<std::mutex> hold(lock);
        finish = true;
    }
    changed.notify_all();
    WaitIdle();
    // Once the probe returns and the discovery ends, the busy set is usable again.
    EXPECT_TRUE(BusySetEnabled(true));
}
