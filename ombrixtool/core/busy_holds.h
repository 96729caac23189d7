#pragma once
// Who keeps the busy set disabled. A search that was stopped, an export and a
// discovery may overlap in time (Stop gives the controls back while the
// search thread still finishes its page), and the one that ends first must
// not enable the controls under the feet of another that is still running.

#include <atomic>
#include <vector>

class CGateWorkHost;
class CWndView;

class CBusyHolds {
public:
    explicit CBusyHolds(CGateWorkHost& host) : m_host(host) {}

    // The fifteen controls that must rest while work runs.
    static const std::vector<int>& Controls();

    // Disables the busy set and records the hold in `held`. `alsoEnable`
    // lists controls of the set that stay usable during this work.
    void Acquire(std::atomic<bool>& held, const std::vector<int>& alsoEnable = {});
    // Gives the hold up (if `held` still has it) and enables the busy set
    // when no work holds it any more.
    void Release(std::atomic<bool>& held);

    int Holders() const { return m_holders.load(); }

    // Enables or disables every control of the busy set.
    static void SetEnabled(CWndView& view, bool enable);

private:
    CGateWorkHost& m_host;
    std::atomic<int> m_holders{0};
};
