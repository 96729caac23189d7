/*
 * Wraps a FakeWndView so that the test thread and the tool's worker threads can drive the same
 * scripted window: each CWndView override forwards to the inner view through Locked, which holds
 * one recursive mutex for the whole call. ListSetItemText also records every non-empty text
 * written to column 3 of the device list, and ResultCells returns a copy of that history taken
 * under the lock. BrowseForFolder is answered here, without the inner view or the lock, from
 * browseFolder. The inner view is held by reference, so it must outlive the wrapper.
 */
#pragma once
// The scripted window shared between the test thread and the tool's workers:
// every call goes to the FakeWndView under one lock. It also keeps the
// history of the device list's "Result" cells, and answers the folder browser
// with a chosen folder.

#include <mutex>
#include <string>
#include <vector>

#include "fake_wnd_view.h"

class SharedWndView : public CWndView {
public:
    explicit SharedWndView(FakeWndView& inner) : m_inner(inner) {}

    // When empty, BrowseForFolder returns false and hands back an empty folder.
    std::string browseFolder;  // empty: the operator cancels
    std::string browseStart;   // where the last chooser opened

    // Returns whatever f returns, so a test can read or change several things of the fake under a
    // single hold.
    template <typename F>
    auto Locked(F f) {
        std::lock_guard<std::recursive_mutex> hold(m_mutex);
        return f(m_inner);
    }
    // A copy, so the caller can go through it without holding the lock while workers keep writing.
    std::vector<std::string> ResultCells() {
        std::lock_guard<std::recursive_mutex> hold(m_mutex);
        return m_resultCells;
    }

    void SetWindowText(const std::string& t) override { Locked([&](FakeWndView& v) { v.SetWindowText(t); }); }
    void SetIcon() override { Locked([&](FakeWndView& v) { v.SetIcon(); }); }
    void AddAboutMenuItem(const std::string& t) override { Locked([&](FakeWndView& v) { v.AddAboutMenuItem(t); }); }
    void CenterWindow() override { Locked([&](FakeWndView& v) { v.CenterWindow(); }); }
    void GetClientSize(int& w, int& h) override { Locked([&](FakeWndView& v) { v.GetClientSize(w, h); }); }
    void EndDialog(int r) override { Locked([&](FakeWndView& v) { v.EndDialog(r); }); }
    void SetItemText(int id, const std::string& t) override { Locked([&](FakeWndView& v) { v.SetItemText(id, t); }); }
    std::string GetItemText(int id) override { return Locked([&](FakeWndView& v) { return v.GetItemText(id); }); }
    void EnableItem(int id, bool e) override { Locked([&](FakeWndView& v) { v.EnableItem(id, e); }); }
    bool IsItemEnabled(int id) override { return Locked([&](FakeWndView& v) { return v.IsItemEnabled(id); }); }
    void ShowItem(int id, bool s) override { Locked([&](FakeWndView& v) { v.ShowItem(id, s); }); }
    ViewRect GetItemRect(int id) override { return Locked([&](FakeWndView& v) { return v.GetItemRect(id); }); }
    void MoveItem(int id, const ViewRect& r) override { Locked([&](FakeWndView& v) { v.MoveItem(id, r); }); }
    void LimitText(int id, int c) override { Locked([&](FakeWndView& v) { v.LimitText(id, c); }); }
    void ComboAddString(int id, const std::string& t) override { Locked([&](FakeWndView& v) { v.ComboAddString(id, t); }); }
    void ComboSetCurSel(int id, int i) override { Locked([&](FakeWndView& v) { v.ComboSetCurSel(id, i); }); }
    int ComboGetCurSel(int id) override { return Locked([&](FakeWndView& v) { return v.ComboGetCurSel(id); }); }
    void ListSetExtendedStyle(int id, unsigned s) override { Locked([&](FakeWndView& v) { v.ListSetExtendedStyle(id, s); }); }
    void ListInsertColumn(int id, int c, const std::string& t, int w) override {
        Locked([&](FakeWndView& v) { v.ListInsertColumn(id, c, t, w); });
    }
    int ListGetItemCount(int id) override { return Locked([&](FakeWndView& v) { return v.ListGetItemCount(id); }); }
    int ListInsertItem(int id, int r, const std::string& t) override {
        return Locked([&](FakeWndView& v) { return v.ListInsertItem(id, r, t); });
    }
    void ListSetItemText(int id, int r, int c, const std::string& t) override {
        Locked([&](FakeWndView& v) {
            // Empty texts are left out, so clearing a cell adds no entry; every other write is
            // kept in order, repeats included, which lets a test read the latest result as the
            // last entry.
            if (id == IDC_LIST_DEVICE && c == 3 && !t.empty())
                m_resultCells.push_back(t);
            v.ListSetItemText(id, r, c, t);
        });
    }
    std::string ListGetItemText(int id, int r, int c) override {
        return Locked([&](FakeWndView& v) { return v.ListGetItemText(id, r, c); });
    }
    void ListDeleteAllItems(int id) override { Locked([&](FakeWndView& v) { v.ListDeleteAllItems(id); }); }
    bool ListGetCheck(int id, int r) override { return Locked([&](FakeWndView& v) { return v.ListGetCheck(id, r); }); }
    void ListSetCheck(int id, int r, bool c) override { Locked([&](FakeWndView& v) { v.ListSetCheck(id, r, c); }); }
    void ListSetItemData(int id, int r, std::intptr_t d) override { Locked([&](FakeWndView& v) { v.ListSetItemData(id, r, d); }); }
    std::intptr_t ListGetItemData(int id, int r) override {
        return Locked([&](FakeWndView& v) { return v.ListGetItemData(id, r); });
    }
    void ListEnsureVisible(int id, int r) override { Locked([&](FakeWndView& v) { v.ListEnsureVisible(id, r); }); }
    void SetDateTime(int id, const std::tm& t) override { Locked([&](FakeWndView& v) { v.SetDateTime(id, t); }); }
    std::tm GetDateTime(int id) override { return Locked([&](FakeWndView& v) { return v.GetDateTime(id); }); }
    // The lock is held until the fake has answered the box, so calls from other threads wait for
    // the answer.
    int MessageBox(const std::string& text, const std::string& caption, unsigned style,
                   const MessageBoxButtonTexts& buttons) override {
        return Locked([&](FakeWndView& v) { return v.MessageBox(text, caption, style, buttons); });
    }
    // The lock is held for the whole modal run; being recursive, it lets the same thread call into
    // this view again during the run, while other threads wait until the dialog ends.
    int DoModal(CToolDialog& dialog) override { return Locked([&](FakeWndView& v) { return v.DoModal(dialog); }); }
    bool BrowseForFolder(const std::string&, std::string& folder) override {
        // The folder passed in is where the chooser would open; it is kept for tests and then
        // replaced by the scripted answer.
        browseStart = folder;
        folder = browseFolder;
        return !folder.empty();
    }

private:
    FakeWndView& m_inner;
    // Recursive, so a thread already inside Locked can enter it again without deadlocking itself.
    std::recursive_mutex m_mutex;
    std::vector<std::string> m_resultCells;
};
