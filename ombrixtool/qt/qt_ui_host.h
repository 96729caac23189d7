#pragma once
// Runs the tool's main window with Qt: builds it from its template, gives the
// window's logic a view that any thread may use, and lets the GUI thread take
// the window lock without blocking.

#include <memory>

#include "ombrixtool/core/wnd_view.h"

class GuiDispatcher;
class MarshalledView;
class QtLockWaiter;
class QtWndView;

class QtUiHost : public CUiHost {
public:
    QtUiHost();
    ~QtUiHost() override;

    QtUiHost(const QtUiHost&) = delete;
    QtUiHost& operator=(const QtUiHost&) = delete;

    // Open, wait until the window closes, Close.
    int RunModal(CToolDialog& dialog) override;

    // Makes and shows the window without waiting (tests and screenshots);
    // null for a dialog without a template.
    QtWndView* Open(CToolDialog& dialog);
    // The window is gone: queued work is dropped, workers that still call the
    // view get neutral answers at once, and the lock waits normally again.
    void Close();

    QtWndView* Window() const { return m_window.get(); }
    GuiDispatcher& Dispatcher() const { return *m_dispatcher; }

private:
    std::unique_ptr<GuiDispatcher> m_dispatcher;
    std::unique_ptr<QtLockWaiter> m_waiter;
    std::unique_ptr<QtWndView> m_window;
    // Outlives the window: the dialog keeps pointing at it.
    std::unique_ptr<MarshalledView> m_view;
    CToolDialog* m_dialog = nullptr;
};
