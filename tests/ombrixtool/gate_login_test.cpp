// "Log In" asks each checked gate once and logs in only those that answered
// and took the credentials; every other row says why.
#include <gtest/gtest.h>

#include "gate_window_fixture.h"
#include "ombrixtool/core/gate_operations.h"

using namespace gate_sim;

namespace {

class GateLoginTest : public GateWindowTest {};

TEST_F(GateLoginTest, OnlyAGateThatTookTheCredentialsIsLoggedIn) {
    FaultRule silent;
    silent.op = "GetSysParam";
    silent.kind = FaultKind::noAnswer;
    auto good = StartSim(1, 0);
    auto mute = StartSim(1, 0, {silent});
    auto gone = StartSim(1, 0);
    auto strict = StartSim(1, 0);
    ASSERT_TRUE(good && mute && gone && strict);
    const std::string closed = gone->Address();
    gone.reset();  // nobody listens there any more

    Start(DevInfo({{good->Address(), "admin", "123456"},
                   {good->Address() + "/", "admin", "123456"},  // a cut-off address
                   {mute->Address(), "admin", "123456"},
                   {closed, "admin", "123456"},
                   {strict->Address(), "admin", "wrong"}}));
    dlg->Attach(&shared);
    dlg->GateWork().Login().SetExchange([](const GateTarget& target) { return FetchDeviceId(target); });
    view.Click(IDC_BTN_SELECT_ALL_DEVICE);
    view.Click(IDC_BTN_LOGIN);
    // The silent gate keeps the worker for its time-out; the buttons rest meanwhile.
    EXPECT_TRUE(BusySetEnabled(false));
    dlg->GateWork().JoinWorkers();

    EXPECT_EQ(Status(), (std::vector<std::string>{
                            "Tips/Login successful",
                            "Tips/The device address cannot be used",
                            "Tips/No answer from the gate in time",
                            "Tips/No connection to the gate",
                            "Authentication failed",  // the gate's own "Detail"
                        }));
    ASSERT_EQ(LoggedIn(), std::vector<std::string>{good->Address()});
    EXPECT_EQ(dlg->LoggedInList()[0].deviceId, good->Dataset().deviceId);
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(BusySetEnabled(true));

    // A later Log In asks again, and a gate that now refuses leaves the list.
    good->SetFaults({FaultRule{"GetSysParam", 0, FaultKind::fail, "Locked"}});
    view.Click(IDC_BTN_SELECT_ALL_DEVICE);
    Check({0});
    LogIn();
    EXPECT_EQ(Status()[0], "Locked");
    EXPECT_TRUE(LoggedIn().empty());
}

}  // namespace
