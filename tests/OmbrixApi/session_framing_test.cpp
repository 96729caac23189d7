// The receive loop of a connected-in session as a framer, and the text
// conversion at its edges, driven in-process over a socket pair: the test
// plays the gate on one end while the loop runs on the other.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OmbrixApi.h"
#include "OmbrixApi/ClientObj.h"
#include "OmbrixApi/OmbrixApiApp.h"
#include "platform/codepage.h"
#include "platform/socket.h"
#include "protocol/gate_wire.h"

namespace g = protocol::gate;
using ombrix::CClientObj;
using ombrix::COmbrixApiApp;

namespace {

// Shared record of what the SDK's callbacks report. The callbacks run on the receive-loop thread
// while the test reads the record, so every access holds lock.
struct Seen {
  std::mutex lock;
  std::vector<OMBRIX_LOGON_RECORD> logons;
  std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> events;  // record part, data
  int ended = 0;
} g_seen;

// Any kind other than a logon counts as an end of session, so ended reaches 1 once a session is
// over.
int OMBRIX_CALL on_status(int kind, OMBRIX_HANDLE, const OMBRIX_LOGON_RECORD* logon) {
  std::lock_guard lock(g_seen.lock);
  if (kind == OMBRIX_DEVICE_LOGON)
    g_seen.logons.push_back(*logon);
  else
    ++g_seen.ended;
  return 0;
}

// The record part is the span from record up to data, so its size shows how far the data starts
// past the record. That span is only valid when both point into one buffer. Without data, only the
// first 4 bytes are kept, which is the type that event_message writes.
void OMBRIX_CALL on_event(OMBRIX_HANDLE, const void* record, const void* data, int32_t length) {
  const auto* r = static_cast<const uint8_t*>(record);
  const auto* d = static_cast<const uint8_t*>(data);
  std::lock_guard lock(g_seen.lock);
  if (d == nullptr)
    g_seen.events.push_back({std::vector<uint8_t>(r, r + 4), {}});
  else
    g_seen.events.push_back({std::vector<uint8_t>(r, d), std::vector<uint8_t>(d, d + length)});
}

// The header's length field is the payload size alone. For example, an empty payload gives a bare
// COMM_HEADER_SIZE message with length 0.
std::vector<uint8_t> message(uint16_t command, const std::vector<uint8_t>& payload, uint16_t result = 0) {
  std::vector<uint8_t> out(g::COMM_HEADER_SIZE + payload.size());
  g::encode_comm_header(g::make_comm_header(command, static_cast<int32_t>(payload.size()), result), out.data());
  if (!payload.empty()) std::memcpy(out.data() + g::COMM_HEADER_SIZE, payload.data(), payload.size());
  return out;
}

// The known value at offset 124 lets a test check that raw record bytes reach the application
// unchanged, next to the converted texts.
std::vector<uint8_t> logon_message(const std::string& text0, const std::string& text128) {
  g::LogonRecord logon;
  logon.set_text(g::LogonRecord::TEXT0, text0);
  logon.set_text(g::LogonRecord::TEXT128, text128);
  logon.set_u32(124, 0xA1B2C3D4);
  return message(g::CMD_LOGON, {logon.bytes.begin(), logon.bytes.end()});
}

// The payload is a 4-byte type followed by the body. For example, type 1 with a 69-byte body gives
// a 73-byte payload.
std::vector<uint8_t> event_message(uint32_t type, std::vector<uint8_t> body) {
  std::vector<uint8_t> payload(4);
  g::store_u32(payload.data(), type);
  payload.insert(payload.end(), body.begin(), body.end());
  return message(g::CMD_EVENT_PUSH, payload);
}

// One session whose receive loop runs on a thread of its own; the test holds
// the gate's end of the connection.
class LoopSession {
 public:
  LoopSession() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    gate_ = fds[1];
    platform::set_nonblocking(fds[0], true);
    session_ = std::make_shared<CClientObj>(fds[0], htonl(0x7F000009));
    // The session is added to the app's client list before its loop starts; tests then call API
    // functions with its handle.
    COmbrixApiApp::instance().clients.add(session_);
    // No start pause and a 10 ms retry sleep keep the many sessions of one test quick.
    ombrix::ReceiveTiming quick;
    quick.startPauseMs = 0;
    quick.retrySleepMs = 10;
    thread_ = std::thread([s = session_, quick] { s->receive_loop(quick); });
  }
  // The gate end is closed before the join so the loop sees the stream end and returns; joining
  // first could wait on a loop that is still reading.
  ~LoopSession() {
    if (gate_ >= 0) ::close(gate_);
    if (thread_.joinable()) thread_.join();
  }
  OMBRIX_HANDLE handle() { return session_->handle(); }
  int gate() const { return gate_; }
  void send(const uint8_t* data, size_t n) {
    ASSERT_EQ(platform::send_all(gate_, data, n), platform::SendStatus::ok);
  }
  // The next message the SDK sent to the gate.
  g::COMM_HEADER_S read(std::vector<uint8_t>* payload = nullptr) {
    uint8_t raw[g::COMM_HEADER_SIZE] = {};
    platform::RecvRetry rule;
    rule.wait_ms = 5000;
    // EXPECT rather than ASSERT, because this function returns a value. A short read leaves the
    // header zeroed and the check fails.
    EXPECT_EQ(platform::recv_exact(gate_, raw, sizeof raw, rule), static_cast<ssize_t>(sizeof raw));
    g::COMM_HEADER_S h = g::decode_comm_header(raw);
    // The payload is only filled when the message has a body; otherwise *payload is left as it
    // was.
    if (h.length > 0) {
      std::vector<uint8_t> body(static_cast<size_t>(h.length));
      EXPECT_EQ(platform::recv_exact(gate_, body.data(), body.size(), rule), h.length);
      if (payload) *payload = std::move(body);
    }
    return h;
  }
  // Closes the gate's end and waits for the session to report its end.
  void end() {
    ::close(gate_);
    // Marking the end closed keeps the destructor from closing it a second time.
    gate_ = -1;
    thread_.join();
  }

 private:
  int gate_ = -1;
  std::shared_ptr<CClientObj> session_;
  std::thread thread_;
};

class OmbrixApiFraming : public ::testing::Test {
 protected:
  // The callbacks are set directly on the app singleton. The records are cleared here, and check()
  // calls SetUp again before each of its many sessions.
  void SetUp() override {
    COmbrixApiApp::instance().statusCallback = &on_status;
    COmbrixApiApp::instance().eventCallback = &on_event;
    std::lock_guard lock(g_seen.lock);
    g_seen.logons.clear();
    g_seen.events.clear();
    g_seen.ended = 0;
  }
  // The codeset override is process-wide, so it is reset so that GBK cannot leak into later tests.
  void TearDown() override { platform::set_system_codeset_override(nullptr); }
};

}  // namespace

TEST_F(OmbrixApiFraming, StreamSplitAnywhereIsFramedTheSame) {
  // The stream holds a logon, a type-9 push with no body, a type-1 push with a 64-byte record plus
  // 5 data bytes, and a heartbeat that gets no reply.
  std::vector<uint8_t> stream = logon_message("GATE-9", "v9");
  for (auto part : {event_message(9, {}), event_message(1, std::vector<uint8_t>(64 + 5, 0x33)),
                    message(g::CMD_HEARTBEAT, {})}) {
    stream.insert(stream.end(), part.begin(), part.end());
  }

  // The expectations hold for any way of feeding the stream. The type-1 event's record part is 68
  // bytes, its 4-byte type plus the 64-byte record, and the 5 bytes after that are its data.
  auto check = [&](const std::string& how, const std::function<void(LoopSession&)>& feed) {
    SetUp();
    LoopSession s;
    feed(s);
    // The logon and both pushes are answered, in order.
    EXPECT_EQ(s.read().command, g::CMD_LOGON) << how;
    EXPECT_EQ(s.read().command, g::CMD_EVENT_PUSH) << how;
    EXPECT_EQ(s.read().command, g::CMD_EVENT_PUSH) << how;
    s.end();
    std::lock_guard lock(g_seen.lock);
    ASSERT_EQ(g_seen.logons.size(), 1u) << how;
    EXPECT_STREQ(g_seen.logons[0].text0, "GATE-9") << how;
    EXPECT_STREQ(g_seen.logons[0].peerAddress, "127.0.0.9") << how;
    EXPECT_EQ(g::load_u32(g_seen.logons[0].bytes124), 0xA1B2C3D4u) << how;
    ASSERT_EQ(g_seen.events.size(), 2u) << how;
    EXPECT_TRUE(g_seen.events[0].second.empty()) << how;
    EXPECT_EQ(g_seen.events[1].first.size(), 68u) << how;
    EXPECT_EQ(g_seen.events[1].second, std::vector<uint8_t>(5, 0x33)) << how;
    EXPECT_EQ(g_seen.ended, 1) << how;
  };

  // Every split point from 1 to size-1 is tried. The yield gives the loop a chance to read the
  // first part alone before the rest arrives.
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    check("cut at " + std::to_string(cut), [&](LoopSession& s) {
      s.send(stream.data(), cut);
      std::this_thread::yield();
      s.send(stream.data() + cut, stream.size() - cut);
    });
  }
  check("one byte at a time", [&](LoopSession& s) {
    for (uint8_t b : stream) s.send(&b, 1);
  });
}

TEST_F(OmbrixApiFraming, TextsAreUtf8OnTheWireAndTheLocaleCodesetForTheApplication) {
  platform::set_system_codeset_override("GBK");
  const std::string utf8 = "\xE5\xBC\xA0\xE4\xB8\x89";  // two Han characters
  const std::string gbk = "\xD5\xC5\xC8\xFD";
  LoopSession s;
  const auto logon = logon_message(utf8, utf8);
  s.send(logon.data(), logon.size());
  EXPECT_EQ(s.read().command, g::CMD_LOGON);
  {
    std::lock_guard lock(g_seen.lock);
    ASSERT_EQ(g_seen.logons.size(), 1u);
    EXPECT_EQ(std::string(g_seen.logons[0].text0), gbk);
    EXPECT_EQ(std::string(g_seen.logons[0].text128), gbk);
  }

  // Outgoing: the person's texts leave as UTF-8.
  std::thread request([&] {
    OMBRIX_PERSON_RECORD person{};
    std::strcpy(person.text8, gbk.c_str());
    std::strcpy(person.text256, gbk.c_str());
    EXPECT_EQ(OMBRIX_AddPerson(s.handle(), &person, nullptr), 1);
  });
  std::vector<uint8_t> payload;
  EXPECT_EQ(s.read(&payload).command, g::CMD_ADD_PERSON);
  // The 512-byte person record carries its texts at offsets 8 and 256, which now hold UTF-8.
  ASSERT_EQ(payload.size(), 512u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data() + 8)), utf8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload.data() + 256)), utf8);
  const auto ack = message(g::CMD_ADD_PERSON, {}, g::RET_SUCCESS);
  s.send(ack.data(), ack.size());
  request.join();

  // Incoming configuration text: converted for the application.
  std::thread read([&] {
    char text[64] = {};
    EXPECT_EQ(OMBRIX_GetServerConfig(s.handle(), g::CMD_GET_CONFIG_TEXT, text, nullptr), 1);
    EXPECT_EQ(std::string(text), gbk);
  });
  EXPECT_EQ(s.read().command, g::CMD_GET_CONFIG_TEXT);
  std::vector<uint8_t> text(64, 0);
  std::memcpy(text.data(), utf8.data(), utf8.size());
  const auto reply = message(g::CMD_GET_CONFIG_TEXT, text, g::RET_SUCCESS);
  s.send(reply.data(), reply.size());
  read.join();
}

// The 500-byte type-0 body is shorter than the record that type needs. Each push is still answered
// before the next is sent, and none reaches the event callback.
TEST_F(OmbrixApiFraming, ShortPushesReachNobodyButAreAnswered) {
  LoopSession s;
  // A type-0 push too short to hold its record, a type-1 push without its
  // 64 bytes, and a push without even a type.
  for (auto m : {event_message(0, std::vector<uint8_t>(500, 1)), event_message(1, std::vector<uint8_t>(10, 1)),
                 message(g::CMD_EVENT_PUSH, {1, 2})}) {
    s.send(m.data(), m.size());
    EXPECT_EQ(s.read().command, g::CMD_EVENT_PUSH);
  }
  s.end();
  std::lock_guard lock(g_seen.lock);
  EXPECT_TRUE(g_seen.events.empty());
}
