/*
 * Labels the search dialog from the "Search Info" language section and fills it from the
 * remembered range. On "Ok" it reads the fields back: the addresses as octets, the thread count
 * clamped, the credentials, and the raw range text for next time.
 */
#include "ombrixtool/core/search_device_dlg.h"

#include <algorithm>
#include <cstdlib>

#include "ombrixtool/core/device_record.h"
#include "ombrixtool/core/language.h"

namespace {

constexpr const char* kSection = "Search Info";

std::string Text(const char* key) { return CLanguage::Instance().Text(kSection, key); }

}  // namespace

CSearchDeviceDlg::CSearchDeviceDlg(SearchRangeMemory initial)
    : CToolDialog(IDD_SEARCHDEVICE_DIALOG), m_initial(std::move(initial)) {}

bool CSearchDeviceDlg::OnInitDialog() {
    CWndView& view = *View();
    view.SetWindowText(Text("Device Search"));
    view.SetItemText(IDC_SEARCH_STATIC_BEGIN, Text("Begin Search Addr"));
    view.SetItemText(IDC_SEARCH_STATIC_END, Text("End Search Addr"));
    view.SetItemText(IDC_SEARCH_STATIC_THREADS, Text("Thread Count"));
    view.SetItemText(IDC_SEARCH_STATIC_USER, Text("Username"));
    view.SetItemText(IDC_SEARCH_STATIC_PASSWORD, Text("Password"));
    view.SetItemText(IDC_SEARCH_BTN_OK, Text("Ok"));
    view.SetItemText(IDC_SEARCH_IP_BEGIN, m_initial.begin);
    view.SetItemText(IDC_SEARCH_IP_END, m_initial.end);
    view.SetItemText(IDC_SEARCH_EDIT_THREADS, m_initial.threads);
    view.SetItemText(IDC_SEARCH_EDIT_USER, "admin");
    view.SetItemText(IDC_SEARCH_EDIT_PASSWORD, "hqtzv");
    // A found gate's record holds no longer texts than these.
    view.LimitText(IDC_SEARCH_EDIT_USER, static_cast<int>(DEVICE_USERNAME_MAX));
    view.LimitText(IDC_SEARCH_EDIT_PASSWORD, static_cast<int>(DEVICE_PASSWORD_MAX));
    return true;
}

void CSearchDeviceDlg::OnCommand(int id) {
    if (id != IDC_SEARCH_BTN_OK)
        return;
    // The fields are read before the dialog ends, so the getters hold them once DoModal returns.
    ReadFields();
    EndDialog(IDOK);
}

void CSearchDeviceDlg::ReadFields() {
    CWndView& view = *View();
    m_typed.begin = view.GetItemText(IDC_SEARCH_IP_BEGIN);
    m_typed.end = view.GetItemText(IDC_SEARCH_IP_END);
    m_typed.threads = view.GetItemText(IDC_SEARCH_EDIT_THREADS);
    m_begin = ParseOctets(m_typed.begin);
    m_end = ParseOctets(m_typed.end);
    // strtol yields 0 for text with no leading digits and LONG_MAX or LONG_MIN on overflow.
    // Clamping as long before narrowing maps "abc" and "-5" to 0 and "2000" to 1024.
    const long count = std::strtol(m_typed.threads.c_str(), nullptr, 10);
    m_threadCount = static_cast<int>(std::clamp(count, 0L, static_cast<long>(PROBE_MAX_THREADS)));
    m_userName = view.GetItemText(IDC_SEARCH_EDIT_USER);
    m_password = view.GetItemText(IDC_SEARCH_EDIT_PASSWORD);
}
