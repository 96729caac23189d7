// What the export-level tests share: the library started once per process
// (inside the test's own network namespace), a simulated server per test,
// and the messages the library delivers, kept as copies so that a test can
// wait for them and look at their records afterwards.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Tarvik.h"
#include "devsim/video/video_server.h"

namespace tarvik_test {

struct Delivered {
    int32_t code;
    void* record;                // as delivered; valid only for posted records
    std::vector<uint8_t> copy;   // the record's bytes at delivery
    bool sent;                   // by the window's send (else posted or called back)
};

// Size of the record of each message code, as the header declares them.
inline size_t RecordSize(int32_t code)
{
    switch (code) {
    case QZMSG_LOGON_CLOSE: return sizeof(SNET_SERVER_INFO);
    case QZMSG_CMD8_EVENT:
    case QZMSG_CMD100_EVENT: return sizeof(SNET_CMD8_EVENT);
    case QZMSG_CMD101_EVENT:
    case QZMSG_CMD102_EVENT: return sizeof(SNET_CMD101_EVENT);
    case QZMSG_CMD21_EVENT: return sizeof(SNET_CMD21_EVENT);
    case QZMSG_CMD20_DATA: return sizeof(SNET_CMD20_DATA);
    case QZMSG_CMD104_EVENT: return sizeof(SNET_CMD104_EVENT);
    case QZMSG_CMD105_EVENT:
    case QZMSG_CMD106_EVENT: return sizeof(SNET_CMD105_EVENT);
    case QZMSG_CMD107_EVENT: return sizeof(SNET_CMD107_EVENT);
    case QZMSG_CMD109_EVENT: return sizeof(SNET_CMD109_EVENT);
    case QZMSG_PLATE_RESULT: return sizeof(SNET_PLATE_EVENT);
    case QZMSG_CMD120_EVENT: return sizeof(SNET_CMD120_EVENT);
    case QZMSG_CMD115_EVENT: return sizeof(SNET_CMD115_EVENT);
    case QZMSG_UPDATE_STATE:
    case QZMSG_UPDATE_PROGRESS: return sizeof(SNET_UPDATE_PROGRESS);
    case QZMSG_BROADCAST_FAIL:
    case QZMSG_BROADCAST_CLOSE: return sizeof(SNET_BROADCAST_CLIENT_INFO);
    case QZMSG_RECFILE_CLOSE: return sizeof(SNET_PLAYBACK_RECORD);
    default: return 0;
    }
}

// Collects messages from the callback and from a notification window.
class Inbox {
public:
    static Inbox& Instance()
    {
        static Inbox inbox;
        return inbox;
    }

    void Add(int32_t code, void* record, bool sent)
    {
        Delivered d{code, record, {}, sent};
        const size_t n = RecordSize(code);
        if (record && n) {
            const auto* b = static_cast<const uint8_t*>(record);
            d.copy.assign(b, b + n);
            if (code == QZMSG_CMD20_DATA) {
                const auto* r = static_cast<const SNET_CMD20_DATA*>(record);
                const auto* data = static_cast<const uint8_t*>(r->data);
                m_cmd20Data.assign(data, data + r->dataLength);
            }
        }
        std::lock_guard<std::mutex> guard(m_lock);
        m_items.push_back(std::move(d));
        m_changed.notify_all();
    }

    // Waits until `count` messages of `code` arrived; all of them then.
    std::vector<Delivered> WaitFor(int32_t code, size_t count, int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return CountLocked(code) >= count; });
        std::vector<Delivered> out;
        for (const Delivered& d : m_items)
            if (d.code == code)
                out.push_back(d);
        return out;
    }
    size_t Count(int32_t code)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return CountLocked(code);
    }
    size_t Total()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_items.size();
    }
    std::vector<uint8_t> Cmd20Data()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_cmd20Data;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_items.clear();
    }

private:
    size_t CountLocked(int32_t code) const
    {
        size_t n = 0;
        for (const Delivered& d : m_items)
            n += d.code == code;
        return n;
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Delivered> m_items;
    std::vector<uint8_t> m_cmd20Data;
};

inline void SNET_CALL ToInbox(int32_t code, void* record, void*) { Inbox::Instance().Add(code, record, false); }
inline int SNET_CALL WindowPost(void*, uint32_t, int32_t code, void* record)
{
    Inbox::Instance().Add(code, record, false);
    return 1;
}
inline void SNET_CALL WindowSend(void*, uint32_t, int32_t code, void* record) { Inbox::Instance().Add(code, record, true); }

// The library, started once per test binary (each runs in its own network
// namespace); the message callback goes to the inbox unless a test switches
// to a window.
class LibraryEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(SNET_Startup(nullptr, 0x400, 0, 0, 0, nullptr), SNET_RET_OK);
        SNET_MessageCallback(ToInbox, nullptr);
    }
    void TearDown() override { SNET_Cleanup(); }
};

inline SNET_NOTIFY_WINDOW g_window{WindowPost, WindowSend, nullptr};

// A test with a simulated server of its own and the inbox emptied.
class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Inbox::Instance().Clear();
        SNET_MessageCallback(ToInbox, nullptr);
        SNET_WorkMode(0, 3000, -1);
    }
    void TearDown() override
    {
        for (SNET_HANDLE h : m_logons)
            SNET_LogoffServer(h);
        if (m_server)
            m_server->stop();
    }

    devsim::video::VideoServer& StartServer(devsim::video::VideoServerConfig config = {})
    {
        m_server = std::make_unique<devsim::video::VideoServer>(std::move(config));
        m_accepted = 0;
        EXPECT_TRUE(m_server->start());
        return *m_server;
    }
    int Logon(SNET_HANDLE* out, const char* user = "admin", const char* password = "admin",
              SNET_HWND window = nullptr, void* userValue = reinterpret_cast<void*>(0x5eed))
    {
        const int rc = SNET_LogonServer("127.0.0.1", m_server->port(), "", user, password, userValue, out, window);
        if (rc == SNET_RET_OK) {
            m_logons.push_back(*out);
            // The server counts a logon once its reply is out; only then do
            // its pushes reach this connection.
            EXPECT_TRUE(m_server->wait_logons(++m_accepted, 5000));
        }
        return rc;
    }
    SNET_HANDLE LogonOk()
    {
        SNET_HANDLE h = nullptr;
        EXPECT_EQ(Logon(&h), SNET_RET_OK);
        return h;
    }

    std::unique_ptr<devsim::video::VideoServer> m_server;
    std::vector<SNET_HANDLE> m_logons;
    size_t m_accepted = 0;
};

}  // namespace tarvik_test
