// Finding gates by probing: the address cursor, the sweep, the search dialog
// and the window's discovery, against listeners on loopback addresses only.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "loopback_listeners.h"
#include "ombrixtool/core/gate_work.h"
#include "ombrixtool/core/search_device_dlg.h"
#include "shared_wnd_view.h"
#include "tool_window_fixture.h"

namespace {

// Runs a sweep whose probe only notes the address; no packet leaves.
std::multiset<std::string> Probed(const char* from, const char* to, int threads) {
    // The probe runs on the sweep's worker threads, so inserts take this mutex; a multiset keeps
    // any address handed out twice visible as a duplicate.
    std::mutex lock;
    std::multiset<std::string> probed;
    CProbeSweep sweep;
    CProbeSweep::Options options;
    options.from = ParseOctets(from);
    options.to = ParseOctets(to);
    options.threads = threads;
    options.probe = [&](const std::string& address, std::uint16_t, platform::Socket*) {
        std::lock_guard<std::mutex> hold(lock);
        probed.insert(address);
        // -1 is what ProbeAddress returns when nothing answers, so no address counts as found.
        return -1;
    };
    sweep.Start(options);
    // Join waits for every worker, so the set is complete when read.
    sweep.Join();
    EXPECT_EQ(sweep.Running(), 0);
    return probed;
}

}  // namespace

TEST(ProbeSweep, HandsOutEveryAddressOfTheRangeOnce) {
    // .1 to .255 inclusive is 255 addresses; equal multiset and set sizes show that none came out
    // twice.
    const auto full = Probed("172.168.2.1", "172.168.2.255", 100);
    EXPECT_EQ(full.size(), 255u);
    EXPECT_EQ(std::set<std::string>(full.begin(), full.end()).size(), 255u);
    EXPECT_EQ(full.count("172.168.2.1"), 1u);
    EXPECT_EQ(full.count("172.168.2.255"), 1u);

    struct Case {
        const char* from;
        const char* to;
        std::multiset<std::string> probed;
    };
    const Case cases[] = {
        {"10.0.0.254", "10.0.1.1", {"10.0.0.254", "10.0.0.255", "10.0.1.0", "10.0.1.1"}},
        {"10.0.255.255", "10.1.0.0", {"10.0.255.255", "10.1.0.0"}},
        {"10.0.0.7", "10.0.0.7", {"10.0.0.7"}},
        {"10.0.0.8", "10.0.0.7", {}},
        {"255.255.255.253", "255.255.255.255", {"255.255.255.253", "255.255.255.254"}},
        {"255.255.255.255", "255.255.255.255", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Probed(c.from, c.to, 3), c.probed) << c.from << " - " << c.to;
}

TEST(ProbeSweep, ProbeConnectsOrFailsWithinASecond) {
    Listeners gate;
    ASSERT_TRUE(gate.Listen({"127.0.0.1"}));
    platform::Socket connection;
    // With a listener up, the probe returns 0 and passes the open connection out through the
    // socket pointer.
    EXPECT_EQ(ProbeAddress("127.0.0.1", gate.port, &connection), 0);
    EXPECT_TRUE(connection.valid());

    const std::uint16_t port = gate.port;
    // With the listening sockets dropped nothing accepts on the port, so the connect must fail.
    gate.sockets.clear();
    EXPECT_EQ(ProbeAddress("127.0.0.1", port, nullptr), -1);
    EXPECT_EQ(ProbeAddress("0.0.0.0", port, nullptr), -1);
}

TEST(SearchDeviceDialog, OkReadsTheFieldsAndEnterDoesNot) {
    FakeUi ui;
    FakeWndView owner(ui);
    struct Case {
        const char* threads;
        int expected;
    };
    // Thread counts are clamped: 5000 gives 1024, a negative or empty field 0.
    const Case cases[] = {{"100", 100}, {"5000", 1024}, {"-3", 0}, {"", 0}};
    for (const Case& c : cases) {
        // DoModal runs the script before it returns, while c is alive, so a reference capture is
        // enough; the script checks the opening defaults, then types a begin address with an octet
        // over 255 and no last octet.
        ui.dialogScripts.push_back([&](CToolDialog&, FakeWndView& w) {
            EXPECT_EQ(w.GetItemText(IDC_SEARCH_IP_BEGIN), "172.168.2.1");
            EXPECT_EQ(w.GetItemText(IDC_SEARCH_IP_END), "172.168.2.255");
            EXPECT_EQ(w.GetItemText(IDC_SEARCH_EDIT_USER), "admin");
            EXPECT_EQ(w.GetItemText(IDC_SEARCH_EDIT_PASSWORD), "hqtzv");
            w.Type(IDC_SEARCH_IP_BEGIN, "10.0.300.");
            w.Type(IDC_SEARCH_EDIT_THREADS, c.threads);
            w.Click(IDC_SEARCH_BTN_OK);
        });
        CSearchDeviceDlg dialog;
        ASSERT_EQ(dialog.DoModal(owner), IDOK);
        EXPECT_EQ(dialog.ThreadCount(), c.expected) << c.threads;
        EXPECT_EQ(dialog.Begin(), (Ipv4Octets{10, 0, 255, 0}));
    }

    // Calling OnOK directly is what Enter does: the dialog still ends with IDOK, but the thread
    // count stays 0, so the fields were not read.
    ui.dialogScripts.push_back([](CToolDialog& d, FakeWndView&) { d.OnOK(); });
    CSearchDeviceDlg entered;
    EXPECT_EQ(entered.DoModal(owner), IDOK);
    EXPECT_EQ(entered.ThreadCount(), 0);
}

class DeviceDiscoveryTest : public ToolWindowTest {
protected:
    SharedWndView shared{view};

    void StartShared(const std::string& config) {
        Start(config);
        dlg->Attach(&shared);
    }
    void AnswerSearchDialog(const char* from, const char* to, const char* threads) {
        // Captured by value, since the script runs on a later click, after this method has
        // returned.
        ui.dialogScripts.push_back([=](CToolDialog&, FakeWndView& w) {
            w.Type(IDC_SEARCH_IP_BEGIN, from);
            w.Type(IDC_SEARCH_IP_END, to);
            w.Type(IDC_SEARCH_EDIT_THREADS, threads);
            w.Type(IDC_SEARCH_EDIT_USER, "installer");
            w.Type(IDC_SEARCH_EDIT_PASSWORD, "secret");
            w.Click(IDC_SEARCH_BTN_OK);
        });
    }
};

TEST_F(DeviceDiscoveryTest, AddsTheGatesThatAnswerAndRewritesConfig) {
    Listeners gates;
    ASSERT_TRUE(gates.Listen({"127.0.0.2", "127.0.0.3", "127.0.0.5"}));
    StartShared(DevInfo({{"10.9.9.9", "a", "b"}, {"127.0.0.3", "old", "pw"}}));
    dlg->GateWork().Discovery().SetProbePort(gates.port);
    AnswerSearchDialog("127.0.0.1", "127.0.0.6", "4");
    view.Click(IDC_BTN_SEARCH_DEVICE);
    // The sweep runs on workers; joining them settles status, rows and config before the checks.
    dlg->GateWork().JoinWorkers();

    // The question before the dialog got the fake's default answer, so the dialog ran and its
    // script started the sweep.
    EXPECT_EQ(ui.BoxTexts(), std::vector<std::string>{
                                 "Tips/If the account and password are non-default value, need to be modified before "
                                 "operation the list, whether to continue the search"});
    // Every gate that answered counts, the one listed already too.
    EXPECT_EQ(shared.GetItemText(IDC_STATIC_SEARCH_STATUS), "Tips/Search finish, 3 device(s) found");
    for (int id : COmbrixToolDlg::BusySet())
        EXPECT_TRUE(shared.IsItemEnabled(id)) << id;
    const std::vector<std::string> rows = Addresses();
    ASSERT_EQ(rows.size(), 4u);
    // Listed rows keep their places; found gates follow in whatever order the workers finished,
    // hence the set compare.
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 2),
              (std::vector<std::string>{"10.9.9.9", "127.0.0.3"}));
    EXPECT_EQ(std::set<std::string>(rows.begin() + 2, rows.end()), (std::set<std::string>{"127.0.0.2", "127.0.0.5"}));

    // config.ini lists the rows in row order, the new ones with the defaults.
    EXPECT_EQ(folder.Config("Count"), "4");
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i + 1);
        EXPECT_EQ(folder.Config("DEVICEIP" + n), rows[static_cast<std::size_t>(i)]);
        const bool found = i >= 2;
        // Rows 0 and 1 keep their file accounts; rows 2 and 3 were found and take the account
        // typed into the dialog.
        EXPECT_EQ(folder.Config("USERNAME" + n), found ? "installer" : i == 0 ? "a" : "old");
        EXPECT_EQ(folder.Config("PASSWORD" + n), found ? "secret" : i == 0 ? "b" : "pw");
    }

    // The next search offers the range and thread count used last.
    EXPECT_EQ(platform::get_profile_string("SEARCH", "EndAddr", "", folder.SettingsFile()), "127.0.0.6");
    ui.dialogScripts.push_back([](CToolDialog& d, FakeWndView& w) {
        EXPECT_EQ(w.GetItemText(IDC_SEARCH_IP_BEGIN), "127.0.0.1");
        EXPECT_EQ(w.GetItemText(IDC_SEARCH_IP_END), "127.0.0.6");
        EXPECT_EQ(w.GetItemText(IDC_SEARCH_EDIT_THREADS), "4");
        d.OnOK();  // Enter: nothing starts
    });
    view.Click(IDC_BTN_SEARCH_DEVICE);
    // An empty queue shows this second dialog ran and took the script.
    EXPECT_TRUE(ui.dialogScripts.empty());

    // The listed gate was probed, and its probe connection closed again.
    platform::Socket probe(platform::accept_connection(gates.sockets[1].fd(), nullptr, nullptr));
    ASSERT_TRUE(probe.valid());
    ASSERT_EQ(platform::wait_readable(probe.fd(), 5000), 1);
    char byte = 0;
    // Readable with zero bytes read means the probe's side had closed.
    EXPECT_EQ(platform::recv_some(probe.fd(), &byte, 1), 0);
}

TEST_F(DeviceDiscoveryTest, NothingStartsWhenDeclinedOrConfirmedWithEnter) {
    StartShared(DevInfo({{"10.9.9.9", "a", "b"}}));
    const std::string config = folder.ConfigText();

    ui.boxAnswers.push_back(IDNO);
    view.Click(IDC_BTN_SEARCH_DEVICE);
    EXPECT_TRUE(ui.dialogsRun.empty());

    // Now the question gets the default answer and the script confirms with Enter; one recorded
    // dialog shows the IDNO click opened none.
    ui.dialogScripts.push_back([](CToolDialog& d, FakeWndView&) { d.OnOK(); });
    view.Click(IDC_BTN_SEARCH_DEVICE);
    dlg->GateWork().JoinWorkers();
    EXPECT_EQ(ui.dialogsRun, std::vector<int>{IDD_SEARCHDEVICE_DIALOG});
    EXPECT_EQ(shared.GetItemText(IDC_STATIC_SEARCH_STATUS), "");
    EXPECT_TRUE(shared.IsItemEnabled(IDC_BTN_SEARCH_DEVICE));
    EXPECT_EQ(folder.ConfigText(), config);

    // A reversed range is refused with a word, not run as an empty search.
    ui.boxes.clear();
    AnswerSearchDialog("127.0.0.6", "127.0.0.1", "4");
    view.Click(IDC_BTN_SEARCH_DEVICE);
    dlg->GateWork().JoinWorkers();
    EXPECT_EQ(ui.BoxTexts().back(), "Tips/The begin address is above the end address");
    EXPECT_EQ(shared.GetItemText(IDC_STATIC_SEARCH_STATUS), "");
    EXPECT_EQ(folder.ConfigText(), config);
}

TEST_F(DeviceDiscoveryTest, AWindowThatNoLongerShowsItsRowsKeepsConfigAsItIs) {
    StartShared(DevInfo({{"10.9.9.9", "a", "b"}, {"10.9.9.10", "c", "d"}}));
    const std::string config = folder.ConfigText();
    std::mutex lock;
    std::condition_variable changed;
    bool probing = false, finish = false;
    // The probe announces that it has started, then blocks until finish is set, holding the sweep
    // open while the test empties the list.
    dlg->GateWork().Discovery().SetProbeFunction([&](const std::string&, std::uint16_t, platform::Socket*) {
        std::unique_lock<std::mutex> hold(lock);
        probing = true;
        changed.notify_all();
        changed.wait(hold, [&] { return finish; });
        return -1;
    });
    AnswerSearchDialog("127.0.0.9", "127.0.0.9", "1");
    view.Click(IDC_BTN_SEARCH_DEVICE);
    {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(changed.wait_for(hold, std::chrono::seconds(10), [&] { return probing; }));
        // A closed window's view answers with no rows.
        shared.ListDeleteAllItems(IDC_LIST_DEVICE);
        // Set under the same lock as the emptying, so the probe's wait can only end after the rows
        // are gone.
        finish = true;
    }
    changed.notify_all();
    // After the join, the sweep has ended against a list with no rows.
    dlg->GateWork().JoinWorkers();
    EXPECT_EQ(folder.ConfigText(), config);
}
