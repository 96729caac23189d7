#pragma once
// The dialog of "Search Device": the address range to probe, the number of
// worker threads, and the user name and password that found gates get.

#include <string>

#include "ombrixtool/core/probe_discovery.h"
#include "ombrixtool/core/search_range_memory.h"
#include "ombrixtool/core/tool_dialog.h"

enum {
    IDC_SEARCH_IP_BEGIN = 1185,
    IDC_SEARCH_EDIT_THREADS = 1186,
    IDC_SEARCH_IP_END = 1187,
    IDC_SEARCH_BTN_OK = 1188,
    IDC_SEARCH_EDIT_USER = 1021,
    IDC_SEARCH_EDIT_PASSWORD = 1190,
    IDC_SEARCH_STATIC_BEGIN = 1194,
    IDC_SEARCH_STATIC_END = 1195,
    IDC_SEARCH_STATIC_THREADS = 1196,
    IDC_SEARCH_STATIC_USER = 1197,
    IDC_SEARCH_STATIC_PASSWORD = 1198,
};

class CSearchDeviceDlg : public CToolDialog {
public:
    // The fields start from `initial` (the last range used, or the defaults).
    explicit CSearchDeviceDlg(SearchRangeMemory initial = {});

    bool OnInitDialog() override;
    // Only "Ok" reads the fields; Enter closes the dialog as confirmed with
    // the values it had before, so the thread count stays 0.
    void OnCommand(int id) override;

    const Ipv4Octets& Begin() const { return m_begin; }
    const Ipv4Octets& End() const { return m_end; }
    int ThreadCount() const { return m_threadCount; }  // 0 to 1024
    const std::string& UserName() const { return m_userName; }
    const std::string& Password() const { return m_password; }
    // The range and thread count as typed, to be offered next time.
    const SearchRangeMemory& Typed() const { return m_typed; }

private:
    void ReadFields();

    SearchRangeMemory m_initial;
    SearchRangeMemory m_typed;
    Ipv4Octets m_begin{};
    Ipv4Octets m_end{};
    int m_threadCount = 0;
    std::string m_userName;
    std::string m_password;
};
