/*
 * Assembles the workers that share one host, busy holds, search state and thread set, and on
 * destruction abandons the search state, aborts discovery and waits for every thread.
 */
#include "ombrixtool/core/gate_work.h"

CGateWork::CGateWork(CGateWorkHost& host)
    : m_holds(host),
      m_state(host),
      m_search(host, m_state, m_holds, m_threads),
      m_export(host, m_state, m_holds, m_threads),
      m_login(host, m_holds, m_threads),
      m_discovery(host, m_holds) {}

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
