/*
 * Runs an address sweep started from the search dialog. CProbeSweep probes the range on worker
 * threads and calls Found for each answering gate, which appends unknown addresses to the device
 * list. A monitor thread waits for the sweep to end, shows the count, gives the busy controls back
 * and rewrites the device section from the list rows.
 */
#include "ombrixtool/core/device_discovery.h"

#include <mutex>

#include "ombrixtool/core/busy_holds.h"
#include "ombrixtool/core/catalogue_numbers.h"
#include "ombrixtool/core/gate_work_host.h"
#include "ombrixtool/core/language.h"
#include "ombrixtool/core/resource.h"
#include "ombrixtool/core/search_device_dlg.h"
#include "ombrixtool/core/wnd_view.h"

CDeviceDiscovery::~CDeviceDiscovery() {
    // The sweep and monitor callbacks capture this, so both are joined before the object goes.
    Abort();
    Join();
}

void CDeviceDiscovery::Join() {
    m_sweep.Join();
    m_monitors.JoinAll();
}

void CDeviceDiscovery::OnSearchDevice() {
    if (!m_host.ConfirmTip("If the account and password are non-default value, need to be modified before operation "
                          "the list, whether to continue the search"))
        return;
    CSearchDeviceDlg dialog(SearchRangeMemory::Read(m_host.Paths().settingsFile));
    if (dialog.DoModal(*m_host.View()) != IDOK || dialog.ThreadCount() == 0)
        return;
    // A reversed range would probe nothing and then report a finished search.
    if (dialog.Begin() > dialog.End()) {
        m_host.ShowTip("The begin address is above the end address");
        return;
    }
    // The range as typed is saved to the settings file that the next dialog is read from.
    dialog.Typed().Write(m_host.Paths().settingsFile);
    // These are reset before the sweep starts, because Found runs on the sweep's threads from then
    // on.
    m_aborted = false;
    m_found = 0;
    m_defaultUser = dialog.UserName();
    m_defaultPassword = dialog.Password();
    m_host.View()->SetItemText(IDC_STATIC_SEARCH_STATUS, CLanguage::Instance().Text("Tips", "Searching"));
    // The busy set is disabled before any probe can report, so the device buttons rest while rows
    // are appended.
    m_holds.Acquire(m_busyHeld);

    CProbeSweep::Options options;
    options.from = dialog.Begin();
    options.to = dialog.End();
    options.threads = dialog.ThreadCount();
    options.port = m_port;
    options.probe = m_probe;
    options.found = [this](const std::string& address) { Found(address); };
    m_sweep.Start(std::move(options));
    if (!m_monitors.Start([this] { Monitor(); })) {
        // Without a monitor nobody would give the buttons back.
        m_sweep.Abort();
        m_host.View()->SetItemText(IDC_STATIC_SEARCH_STATUS, "");
        m_holds.Release(m_busyHeld);
    }
}

void CDeviceDiscovery::Found(const std::string& address) {
    // Every answering address is counted, including one that is already listed.
    ++m_found;
    // The lock makes the duplicate check and the append a single step against the other sweep
    // threads.
    std::lock_guard<CWindowLock> hold(m_host.WindowLock());
    CWndView* view = m_host.View();
    if (view == nullptr)
        return;
    // The address is looked up in column 1 of the device list.
    if (!ListRowsWithText(*view, IDC_LIST_DEVICE, 1, address).empty())
        return;
    DeviceRecord record;
    record.address = address;
    record.userName = m_defaultUser;
    record.password = m_defaultPassword;
    m_host.AppendDevice(record);
}

void CDeviceDiscovery::Monitor() {
    // Polls every kMonitorPeriodMs until the sweep has ended.
    while (!m_sweep.WaitForEnd(kMonitorPeriodMs)) {
    }
    // After an abort the window is left as it is.
    if (m_aborted)
        return;
    CWndView* view = m_host.View();
    if (view == nullptr)
        return;
    view->SetItemText(IDC_STATIC_SEARCH_STATUS,
                      FillNumbers(CLanguage::Instance().Text("Tips", FOUND_GATES_TIP), {m_found.load()}));
    m_holds.Release(m_busyHeld);
    // The file is rewritten from the rows. A window that has closed meanwhile
    // shows none, and rewriting from it would empty the device list on disk.
    bool rowsShown = false;
    {
        std::lock_guard<CWindowLock> hold(m_host.WindowLock());
        rowsShown = static_cast<std::size_t>(view->ListGetItemCount(IDC_LIST_DEVICE)) == m_host.DeviceList().size();
    }
    if (rowsShown)
        m_host.WriteDeviceSectionFromRows(false);
}
