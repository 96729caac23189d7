/*
 * Logs each given device record in on a worker thread and reports every gate's answer to the host,
 * while a busy hold rests the device rows' buttons until the last record is done.
 */
#include "ombrixtool/core/gate_login.h"

#include "ombrixtool/core/busy_holds.h"
#include "ombrixtool/core/gate_job.h"
#include "ombrixtool/core/gate_work_host.h"
#include "ombrixtool/core/language.h"
#include "ombrixtool/core/worker_threads.h"
#include "platform/codepage.h"

void CGateLogin::LogIn(std::vector<DeviceRecord> records) {
    // The rows keep their place while the gates answer: the buttons that
    // reload, edit or delete them rest until then.
    m_holds.Acquire(m_busyHeld);
    // If the thread cannot start, Run never releases the hold, so it is released here.
    if (!m_threads.Start([this, records = std::move(records)] { Run(records); }))
        m_holds.Release(m_busyHeld);
}

void CGateLogin::Run(const std::vector<DeviceRecord>& records) {
    CLanguage& language = CLanguage::Instance();
    const TipLookup tip = [&](const char* key) { return language.TextUtf8("Tips", key); };
    for (const DeviceRecord& record : records) {
        const DeviceIdOutcome answer = m_exchange({record.address, record.userName, record.password});
        GateWorkOutcome why;
        if (JudgeLogin(answer, why)) {
            DeviceRecord loggedIn = record;
            // A gate that took the credentials but sent no DeviceID is recorded with 0.
            loggedIn.deviceId = answer.deviceId.value_or(0);
            m_host.SetLoginResult(loggedIn, true, language.Text("Tips", "Login successful"));
        } else {
            // The reason is built in UTF-8 and converted to the system code page for the row's
            // status.
            m_host.SetLoginResult(record, false, platform::utf8_to_system(GateWorkReason(why, tip)));
        }
    }
    m_holds.Release(m_busyHeld);
}
