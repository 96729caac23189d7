#include "ombrixtool/core/gate_work.h"

#include "ombrixtool/core/ombrixtooldlg.h"

CGateWork::CGateWork(COmbrixToolDlg& dlg)
    : m_holds(dlg),
      m_state(dlg),
      m_search(dlg, m_state, m_holds, m_threads),
      m_export(dlg, m_state, m_holds, m_threads),
      m_login(dlg, m_holds, m_threads),
      m_discovery(dlg, m_holds) {}

CGateWork::~CGateWork() { Shutdown(); }

void CGateWork::JoinWorkers() {
    m_threads.JoinAll();
    m_discovery.Join();
}

void CGateWork::Shutdown() {
    m_state.Abandon();
    m_discovery.Abort();
    JoinWorkers();
}

// The main window's buttons for the work above.

CGateWork& COmbrixToolDlg::GateWork() {
    if (!m_gateWork)
        m_gateWork = std::make_shared<CGateWork>(*this);
    return *m_gateWork;
}

void COmbrixToolDlg::OnRecordSearch() { GateWork().OnRecordSearch(); }
void COmbrixToolDlg::OnStopSearch() { GateWork().OnStopSearch(); }
void COmbrixToolDlg::OnRecordExport() { GateWork().OnRecordExport(); }
void COmbrixToolDlg::OnSnapExport() { GateWork().OnSnapExport(); }
void COmbrixToolDlg::OnSearchDevice() { GateWork().OnSearchDevice(); }
void COmbrixToolDlg::StartLogIn(std::vector<DeviceRecord> records) { GateWork().LogIn(std::move(records)); }
