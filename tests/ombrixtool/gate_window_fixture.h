#pragma once
// The main window with one simulated gate in its device list, logged in, the
// pickers on the simulator's day, and the window shared with its workers.

#include <ctime>
#include <string>
#include <vector>

#include "gate_sim_fixture.h"
#include "ombrixtool/core/gate_work.h"
#include "shared_wnd_view.h"
#include "tool_window_fixture.h"

class GateWindowTest : public ToolWindowTest {
protected:
    SharedWndView shared{view};

    // extraDevices: further rows of config.ini after the gate.
    void StartWithGate(const devsim::gate_http::GateHttpSim& sim,
                       std::vector<std::vector<std::string>> extraDevices = {}) {
        std::vector<std::vector<std::string>> devices = {{sim.Address(), "admin", "123456"}};
        devices.insert(devices.end(), extraDevices.begin(), extraDevices.end());
        Start(DevInfo(devices));
        dlg->Attach(&shared);
        Check({0});
        LogIn();
        view.CheckRow(IDC_LIST_DEVICE, 0, true);
        SetSpan("00:00:00", "23:59:59");
    }

    void SetSpan(const char* from, const char* to) {
        shared.SetDateTime(IDC_DATE_START, At(from));
        shared.SetDateTime(IDC_TIME_START, At(from));
        shared.SetDateTime(IDC_DATE_END, At(to));
        shared.SetDateTime(IDC_TIME_END, At(to));
    }

    static std::tm At(const char* clock) {
        std::tm value{};
        ParseLocalTime(std::string(gate_sim::kDay) + " " + clock, value);
        return value;
    }

    // Not under the view lock: the click takes the window lock, which a
    // worker may hold while it waits for the view.
    void Click(int id) { view.Click(id); }
    void WaitIdle() { dlg->GateWork().JoinWorkers(); }

    std::vector<std::string> Boxes() { return shared.Locked([&](FakeWndView&) { return ui.BoxTexts(); }); }
    int RecordRows() { return shared.ListGetItemCount(IDC_LIST_RECORD); }
    bool BusySetEnabled(bool expected) {
        for (int id : COmbrixToolDlg::BusySet()) {
            if (shared.IsItemEnabled(id) != expected)
                return false;
        }
        return true;
    }
};
