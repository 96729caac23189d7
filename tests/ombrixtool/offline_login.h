#pragma once
// Log In asks every checked gate. Tests whose rows name addresses nobody may
// be sent to let every gate take the credentials without an exchange.

#include "ombrixtool/core/gate_work.h"
#include "ombrixtool/core/ombrixtooldlg.h"

inline void AcceptEveryLogin(COmbrixToolDlg& dlg) {
    dlg.GateWork().Login().SetExchange([](const GateTarget&) {
        DeviceIdOutcome accepted;
        accepted.exchange = GateReply::answered;
        accepted.accepted = true;
        return accepted;
    });
}
