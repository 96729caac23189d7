#pragma once
// Everything the main window runs on worker threads: the record search, the
// picture exports, Log In and the device discovery, with the state they
// share. The window owns one and is its host; tearing it down stops the work
// and waits for its threads.

#include "ombrixtool/core/busy_holds.h"
#include "ombrixtool/core/device_discovery.h"
#include "ombrixtool/core/gate_login.h"
#include "ombrixtool/core/picture_export.h"
#include "ombrixtool/core/record_search.h"
#include "ombrixtool/core/search_state.h"
#include "ombrixtool/core/worker_threads.h"

class CGateWorkHost;

class CGateWork {
public:
    explicit CGateWork(CGateWorkHost& host);
    ~CGateWork();
    CGateWork(const CGateWork&) = delete;
    CGateWork& operator=(const CGateWork&) = delete;

    // The buttons (window thread).
    void OnRecordSearch() { m_search.OnRecordSearch(); }
    void OnStopSearch() { m_search.OnStop(); }
    void OnRecordExport() { m_export.OnExport(RECORD_KIND_COMPARE); }
    void OnSnapExport() { m_export.OnExport(RECORD_KIND_CAPTURE); }
    void OnSearchDevice() { m_discovery.OnSearchDevice(); }
    void LogIn(std::vector<DeviceRecord> records) { m_login.LogIn(std::move(records)); }

    CDeviceDiscovery& Discovery() { return m_discovery; }
    CGateLogin& Login() { return m_login; }
    CSearchState& SearchState() { return m_state; }

    // Waits until every search and export thread has ended.
    void JoinSearches() { m_threads.JoinAll(); }
    // Waits until every search, export and discovery thread has ended.
    void JoinWorkers();
    // Ends all work as soon as the exchanges and probes in flight are over,
    // without messages, and waits for it. Call once the window no longer
    // serves its controls.
    void Shutdown();

private:
    CBusyHolds m_holds;
    CSearchState m_state;
    CWorkerThreads m_threads;
    CRecordSearch m_search;
    CPictureExport m_export;
    CGateLogin m_login;
    CDeviceDiscovery m_discovery;
};
