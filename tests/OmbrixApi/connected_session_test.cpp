// Connected-in sessions end to end: simulated gates connect to the listener
// of libOmbrixApi.so, log on, and are served over their persistent
// connection. Runs in a network namespace of its own.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "gate_sdk_fixture.h"
#include "platform/address.h"
#include "platform/socket.h"

using namespace gate_sdk_test;
using devsim::gate::GateFault;
using devsim::gate::GateReply;
using devsim::gate::GateRequest;
using Clock = std::chrono::steady_clock;

namespace {

// Builds a reply that the simulator sends back. The result defaults to success, so most responders
// only have to supply the payload bytes.
GateReply reply_with(std::vector<uint8_t> payload, uint16_t result = g::RET_SUCCESS) {
  GateReply r;
  r.send = true;
  r.result = result;
  r.payload = std::move(payload);
  return r;
}

// Returns a fixed byte sequence of length n, taken from the high bits of a product of index and
// seed. Equal n and seed always give equal bytes, so tests can rebuild the expected data later, as
// pattern(300) does below. Different sizes or seeds give different contents, which makes a
// shifted, truncated or swapped block show up in comparisons.
std::vector<uint8_t> pattern(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i * 2654435761u + seed) >> 13);
  return out;
}

// A gate whose connection was accepted and closed again by the SDK.
bool was_turned_away(GateDevice& gate) {
  // Polls every 10 ms for up to 5 s. The gate must have made at least one connection and must no
  // longer be connected. A gate that never connected, or that is still connected, counts as not
  // turned away.
  for (int waited = 0; waited < 5000; waited += 10) {
    if (gate.connections() >= 1 && !gate.connected()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Counts every occurrence, overlapping ones included, because each search restarts one character
// past the last hit. Used to check that a log line appears exactly once.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

using OmbrixApiConnected = GateSdkTest;

}  // namespace

// Expected port per request: 80 and 0 both give 6666, while 100 is used as asked.
TEST(OmbrixApiListenerPort, PortsBelow100MeanTheDefault) {
  struct Case {
    uint16_t asked;
    uint16_t listens;
  };
  for (Case c : {Case{80, 6666}, Case{0, 6666}, Case{100, 100}}) {
    OMBRIX_Init(c.asked, nullptr, nullptr, nullptr);
    EXPECT_TRUE(wait_listening(c.listens)) << "asked " << c.asked;
    // Waits until the port is released, so the next case's Init starts with a free port.
    OMBRIX_UnInit();
    EXPECT_TRUE(wait_listening(c.listens, false)) << "asked " << c.asked;
  }
}

// Another program holds the port: the listener says so once and keeps
// trying, and takes the port as soon as it is free. The port is held over
// two of the listener's 2 s retries, which nothing outside the library can
// observe, so that a line per retry would show.
TEST(OmbrixApiListenerPort, TakenPortIsLoggedOnceAndRetriedUntilFree) {
  constexpr uint16_t kTaken = 7311;
  const std::string log = debug_log_path();
  const std::string line = ":listen 7311:in use:retrying";
  platform::Endpoint local;
  ASSERT_TRUE(platform::parse_endpoint("127.0.0.1", kTaken, &local));
  // The test itself listens on the port first, so the SDK's own listen on the same address finds
  // it in use.
  platform::Socket blocker = platform::tcp_listen(local.get(), local.length, 1, true);
  ASSERT_TRUE(blocker);

  OMBRIX_Init(kTaken, nullptr, nullptr, "127.0.0.1");
  bool logged = false;
  // Polls the debug log every 10 ms for up to 5 s until the "in use" line appears.
  for (int waited = 0; !logged && waited < 5000; waited += 10) {
    logged = read_file(log).find(line) != std::string::npos;
    if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(logged);
  // Per the comment above, 4.5 s spans two of the listener's 2 s retries. A line written per retry
  // would therefore show up as a count above one.
  std::this_thread::sleep_for(std::chrono::milliseconds(4500));
  blocker.close();
  // Once the blocker is closed, the listener gets up to 5 s to take the freed port.
  EXPECT_TRUE(wait_listening(kTaken, true, 5000));
  OMBRIX_UnInit();
  // The log is printed when this fails, so a repeated line is visible in the output.
  EXPECT_EQ(count_of(read_file(log), line), 1u) << read_file(log);
}

TEST_F(OmbrixApiConnected, LogonIsAnnouncedWithTheGatesRecord) {
  // A second loopback address, so the peerAddress check below can only pass if the gate's own
  // source address is reported.
  GateDeviceConfig config = gate_config("127.0.0.3");
  config.logon_text0 = "GATE-7";
  config.logon_text128 = "fw-2.1";
  OMBRIX_HANDLE h = nullptr;
  connect_gate(&h, config);
  // The last status recorded by the time connect_gate returns is taken as this gate's logon event.
  StatusEvent logon = recorder().locked([] { return recorder().statuses_.back(); });
  EXPECT_STREQ(logon.logon.text0, "GATE-7");
  EXPECT_STREQ(logon.logon.text128, "fw-2.1");
  EXPECT_STREQ(logon.logon.peerAddress, "127.0.0.3");
  EXPECT_NE(read_file(debug_log_path()).find(":CMD_LOGON:RET_SUCCESS"), std::string::npos);
}

TEST_F(OmbrixApiConnected, RefusedLogonIsAnsweredWithErrorAndTheConnectionStays) {
  // -1 makes the recorder refuse the logon. The gate must get RET_ERROR, yet the application still
  // receives a handle.
  recorder().logonAnswer = -1;
  GateDevice gate(gate_config());
  ASSERT_TRUE(gate.connect());
  EXPECT_EQ(gate.wait_logon_answer(5000), std::optional<uint16_t>(g::RET_ERROR));
  OMBRIX_HANDLE h = recorder().wait_logon();
  ASSERT_NE(h, nullptr);
  // Closing is the gate's decision: the session still serves requests.
  EXPECT_EQ(OMBRIX_OpenDoor(h, 1), 1);
  EXPECT_TRUE(gate.connected());
  EXPECT_NE(read_file(debug_log_path()).find(":CMD_LOGON:RET_RET_ERROR"), std::string::npos);
}

TEST_F(OmbrixApiConnected, LogonWithoutPayloadIsRefusedWithoutCallback) {
  GateDeviceConfig config = gate_config();
  config.send_logon = false;
  GateDevice gate(config);
  ASSERT_TRUE(gate.connect());
  ASSERT_TRUE(gate.wait_connected(5000));
  // A bare CMD_LOGON header with an empty payload. It is answered with RET_ERROR, and no status
  // callback is made at all.
  ASSERT_TRUE(gate.send_message(g::make_comm_header(g::CMD_LOGON), {}));
  EXPECT_EQ(gate.wait_logon_answer(5000), std::optional<uint16_t>(g::RET_ERROR));
  EXPECT_TRUE(recorder().locked([] { return recorder().statuses_.empty(); }));
}

TEST_F(OmbrixApiConnected, SecondConnectionFromTheSameAddressGetsNoSession) {
  OMBRIX_HANDLE first = nullptr;
  GateDevice& gate1 = connect_gate(&first);
  // Same default address as gate1, so the SDK must refuse this connection while gate1's session
  // lives.
  GateDevice gate2(gate_config());
  ASSERT_TRUE(gate2.connect());
  // Closed at once, without a session or a callback.
  EXPECT_TRUE(was_turned_away(gate2));
  // Only gate1's logon is recorded: the refused connection produced no status.
  EXPECT_EQ(recorder().locked([] { return recorder().statuses_.size(); }), 1u);
  EXPECT_EQ(OMBRIX_OpenDoor(first, 2), 1);

  // Another address is welcome meanwhile; the first address again once its
  // session has ended.
  OMBRIX_HANDLE other = nullptr;
  // A different loopback address gets a session and a handle of its own while gate1 is still
  // connected.
  connect_gate(&other, gate_config("127.0.0.2"));
  EXPECT_NE(other, first);
  gate1.disconnect();
  // The address counts as free again only after the SDK has reported the first session's end.
  // Reconnecting before that would be turned away.
  ASSERT_TRUE(recorder().wait_disconnect(first, 5000));
  OMBRIX_HANDLE again = nullptr;
  connect_gate(&again);
  EXPECT_EQ(OMBRIX_OpenDoor(again, 3), 1);
}

TEST_F(OmbrixApiConnected, WrongEndMarkEndsTheSessionAndItsHandle) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  // Arms the fault; the push that follows is the message that carries the wrong marks.
  gate.set_session_fault(GateFault::wrong_marks, 1);
  gate.push_event(9, {});
  ASSERT_TRUE(recorder().wait_disconnect(h, 5000));
  EXPECT_NE(read_file(debug_log_path()).find(":recv COMM_HEADER_S error"), std::string::npos);
  EXPECT_TRUE(gate.wait_disconnected(5000));
  // The handle died with the session.
  ASSERT_TRUE(wait_handle_gone(h));
  // 2 is the result for an unknown handle, the same as for the forged handles in
  // UnknownHandlesGetTwo.
  EXPECT_EQ(OMBRIX_OpenDoor(h, 1), 2);
  EXPECT_EQ(OMBRIX_SetWaitTimeAndHeartbeatTime(h, 3000, 20000), 2);
}

TEST_F(OmbrixApiConnected, PayloadCutShortEndsTheSession) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  // The gate drops the connection partway through the 200-byte push. The half-received event must
  // never reach the application.
  gate.set_session_fault(GateFault::disconnect_mid_message, 1);
  gate.push_event(1, pattern(200));
  ASSERT_TRUE(recorder().wait_disconnect(h, 5000));
  EXPECT_TRUE(recorder().locked([] { return recorder().pushes_.empty(); }));
}

TEST_F(OmbrixApiConnected, UnknownHandlesGetTwo) {
  OMBRIX_HANDLE h = nullptr;
  connect_gate(&h);
  int local = 0;
  for (OMBRIX_HANDLE bad : {static_cast<OMBRIX_HANDLE>(nullptr), static_cast<OMBRIX_HANDLE>(&local),
                            static_cast<OMBRIX_HANDLE>(reinterpret_cast<char*>(h) + 8)}) {
    // Null, the address of a stack int, and an address 8 bytes inside a live handle are all
    // answered with 2. Only the exact handle value is accepted.
    EXPECT_EQ(OMBRIX_OpenDoor(bad, 1), 2);
    EXPECT_EQ(OMBRIX_GetServerConfig(bad, 5, nullptr, nullptr), 2);
    EXPECT_EQ(OMBRIX_LogoffServer(bad), 2);
  }
  // Every export the header gives to logged-on handles (or talk handles)
  // only, and the session is none the worse for it.
  int32_t type = 0, length = 0;
  OMBRIX_PERSON_RECORD person{};
  uint8_t picture[16] = {}, output[64] = {};
  const std::string list = ::testing::TempDir() + "gate_list.bin";
  // Each of these calls gives 2 for the live connected-in handle h. The closing OpenDoor shows
  // that the session survives the refusals.
  EXPECT_EQ(OMBRIX_LogoffServer(h), 2);
  EXPECT_EQ(OMBRIX_UpdateDeviceUserNameAndPwd(h, "a", "b"), 2);
  EXPECT_EQ(OMBRIX_GetUserInfoByID(h, 1, &person, picture, 0), 2);
  EXPECT_EQ(OMBRIX_PersonListExportStart(h), 2);
  EXPECT_EQ(OMBRIX_PersonListImport(h, list.c_str()), 2);
  EXPECT_EQ(OMBRIX_GetDeviceType(h, &type), 2);
  EXPECT_EQ(OMBRIX_GetPictureEigenValue(h, picture, sizeof picture, output, &length), 2);
  EXPECT_EQ(OMBRIX_Send485Data(h, "x", 1), 2);
  EXPECT_EQ(OMBRIX_SendTalkData(h, picture, sizeof picture), 2);
  EXPECT_EQ(OMBRIX_StopTalk(h), 2);
  EXPECT_EQ(OMBRIX_OpenDoor(h, 1), 1);
}

TEST_F(OmbrixApiConnected, RepliesAroundTheReceiveBufferSizeArriveWhole) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  for (size_t size : {size_t{66560}, size_t{66561}, size_t{200000}}) {
    // Seeding with the size gives each block different contents, so a leftover from the previous
    // size cannot pass the comparison.
    const auto block = pattern(size, static_cast<uint32_t>(size));
    gate.store().set_config(5, block);
    // 16 spare bytes filled with 0xEE. The first spare byte must stay 0xEE, which proves the SDK
    // wrote exactly size bytes. The sizes are 66560, one byte more, and 200000.
    std::vector<uint8_t> out(size + 16, 0xEE);
    ASSERT_EQ(OMBRIX_GetServerConfig(h, 5, out.data(), nullptr), 1) << size;
    EXPECT_TRUE(std::equal(block.begin(), block.end(), out.begin())) << size;
    EXPECT_EQ(out[size], 0xEE) << size;
  }
}

TEST_F(OmbrixApiConnected, ConfigurationReadStopsAtTheGivenLength) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  gate.store().set_config(8, pattern(300));
  std::vector<uint8_t> out(300, 0);
  int32_t length = 100;
  // The given length of 100 caps the copy. Bytes 0–99 match, bytes 100–299 stay zero, and length
  // is not changed to the 300 bytes the gate holds.
  ASSERT_EQ(OMBRIX_GetServerConfig(h, 8, out.data(), &length), 1);
  EXPECT_EQ(length, 100);  // not written back
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 100, pattern(300).begin()));
  EXPECT_TRUE(std::all_of(out.begin() + 100, out.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(OmbrixApiConnected, NoReplyInTimeGives500AndALateReplyWritesNowhere) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  // 300 ms wait against a responder that sleeps 800 ms. The request times out with 500, and the
  // reply arrives about 500 ms later.
  ASSERT_EQ(OMBRIX_SetWaitTimeAndHeartbeatTime(h, 300, 20000), 1);
  gate.set_responder(5, [](const GateRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    return reply_with(std::vector<uint8_t>(64, 0x5A));
  });
  std::vector<uint8_t> out(64, 0);
  const auto start = Clock::now();
  EXPECT_EQ(OMBRIX_GetServerConfig(h, 5, out.data(), nullptr), 500);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  // The reply comes once the request has given up: it must not land in the
  // caller's buffer, which may be gone by then.
  ASSERT_TRUE(gate.wait_message(5, 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
  // The session is still up.
  gate.set_responder(5, nullptr);
  EXPECT_EQ(OMBRIX_OpenDoor(h, 1), 1);
}

TEST_F(OmbrixApiConnected, DefaultWaitIsThreeSeconds) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  // Without a SetWaitTimeAndHeartbeatTime call, OpenDoor must wait at least 3000 ms before giving
  // 500.
  gate.set_session_fault(GateFault::no_reply);
  const auto start = Clock::now();
  EXPECT_EQ(OMBRIX_OpenDoor(h, 1), 500);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3000));
}

TEST_F(OmbrixApiConnected, RequestFromTheSessionsOwnCallbackFailsAtOnce) {
  std::atomic<int> result{0};
  // OpenDoor is issued from inside this session's logon callback. It must give 500 without waiting
  // the full default time.
  recorder().onLogon = [&](OMBRIX_HANDLE h) { result = OMBRIX_OpenDoor(h, 1); };
  OMBRIX_HANDLE h = nullptr;
  connect_gate(&h);
  EXPECT_EQ(result.load(), 500);
  // The gate never saw the request that could not have been answered.
  EXPECT_FALSE(gates_.back()->wait_message(g::CMD_OPEN_DOOR, 200));
}

// Two threads each make 50 requests, one for type 5 and one for type 8, with blocks filled with 5s
// and 8s. A reply handed to the wrong caller shows up as a byte unequal to the requested type,
// which counts as wrong.
TEST_F(OmbrixApiConnected, OverlappingRequestsEachGetTheirOwnReply) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  gate.store().set_config(5, std::vector<uint8_t>(1000, 5));
  gate.store().set_config(8, std::vector<uint8_t>(1000, 8));
  std::atomic<int> wrong{0};
  auto reader = [&](int type) {
    for (int i = 0; i < 50; ++i) {
      std::vector<uint8_t> out(1000, 0);
      if (OMBRIX_GetServerConfig(h, type, out.data(), nullptr) != 1 ||
          std::any_of(out.begin(), out.end(), [&](uint8_t b) { return b != type; }))
        ++wrong;
    }
  };
  std::thread a(reader, 5), b(reader, 8);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(OmbrixApiConnected, DeleteUsesTheFlaggedCommandWhenAsked) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  gate.store().seed_persons(3, 10);
  // Flag 1 selects CMD_DEL_PERSON_FLAGGED and flag 0 selects CMD_DEL_PERSON. In both cases param1
  // carries the person id.
  EXPECT_EQ(OMBRIX_DelPerson(h, 2, 1), 1);
  auto m = gate.wait_message(g::CMD_DEL_PERSON_FLAGGED, 2000);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->header.param1, 2);
  EXPECT_EQ(OMBRIX_DelPerson(h, 3, 0), 1);
  m = gate.wait_message(g::CMD_DEL_PERSON, 2000);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->header.param1, 3);
  EXPECT_EQ(OMBRIX_DelPerson(h, 99, 0), 2);  // the gate's own error passes through
}

TEST_F(OmbrixApiConnected, ConfigurationWritesThatTheGateNeverAnswers) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  // The gate never answers, so every write that returns 1 here must have been sent without waiting
  // for a reply.
  gate.set_session_fault(GateFault::no_reply);  // would make any wait run out
  const uint8_t block[16] = {1, 2, 3};
  // Types 4 and 31 go out as a bare header of length 0, dropping the 16 bytes passed in.
  for (int type : {4, 31}) {
    EXPECT_EQ(OMBRIX_SetServerConfig(h, type, block, sizeof block), 1);
    auto m = gate.wait_message(static_cast<uint16_t>(type), 2000);
    ASSERT_TRUE(m) << type;
    EXPECT_EQ(m->header.length, 0) << "a bare header";
    EXPECT_TRUE(m->payload.empty());
  }
  char text[64] = "Eingang Süd";
  // Type 23 carries the whole 64-byte buffer, not just the text up to its terminator.
  EXPECT_EQ(OMBRIX_SetServerConfig(h, 23, text, sizeof text), 1);
  auto m = gate.wait_message(23, 2000);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->payload.size(), sizeof text);
  EXPECT_EQ(OMBRIX_SetServerConfig(h, 30, block, sizeof block), 1);
  ASSERT_TRUE(gate.wait_message(30, 2000));
  // A write that is answered waits for it.
  gate.set_session_fault(GateFault::none);
  EXPECT_EQ(OMBRIX_SetServerConfig(h, 6, block, sizeof block), 1);
  EXPECT_EQ(gate.store().config(5), std::vector<uint8_t>(block, block + sizeof block));
}

TEST_F(OmbrixApiConnected, PersonsAndTheirPictures) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  const auto picture = pattern(5000);
  OMBRIX_PERSON_RECORD person{};
  // The person id 42 goes into bytes0 and the name into text8. The simulator stores both the
  // record and the 5000-byte picture under that id.
  g::store_u32(person.bytes0, 42);
  std::strcpy(person.text8, "Ada");
  person.pictureLength = static_cast<uint32_t>(picture.size());
  EXPECT_EQ(OMBRIX_AddPerson(h, &person, picture.data()), 1);
  ASSERT_TRUE(gate.wait_message(g::CMD_ADD_PERSON, 2000));
  auto stored = gate.store().person(42);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->picture, picture);
  EXPECT_EQ(stored->record.text(g::PersonRecord::TEXTS[0]), "Ada");
  std::strcpy(person.text8, "Ada L.");
  // Editing replaces the stored name from "Ada" with "Ada L.".
  EXPECT_EQ(OMBRIX_EditPerson(h, &person, picture.data()), 1);
  EXPECT_EQ(gate.store().person(42)->record.text(g::PersonRecord::TEXTS[0]), "Ada L.");

  // Above 8 MiB nothing is sent at all.
  person.pictureLength = OMBRIX_MAX_PICTURE_LENGTH + 1;
  // One byte over OMBRIX_MAX_PICTURE_LENGTH gives -2 locally. No CMD_ADD_PERSON reaches the gate
  // within 300 ms.
  EXPECT_EQ(OMBRIX_AddPerson(h, &person, picture.data()), -2);
  EXPECT_FALSE(gate.wait_message(g::CMD_ADD_PERSON, 300));
}

TEST_F(OmbrixApiConnected, SearchWithType19WalksTheResultsAsOneBlock) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  const auto page = pattern(700);
  // A single 700-byte page is queued, which the gate returns for the search.
  gate.queue_search_page(page);
  OMBRIX_SEARCH_CONDITION cond{};
  cond.type = 19;
  uint8_t summary[64] = {};
  ASSERT_EQ(OMBRIX_SearchAll(h, &cond, summary), 1);
  auto sent = gate.wait_message(g::CMD_SEARCH_ALL, 2000);
  ASSERT_TRUE(sent);
  // Type 19 goes out as a 256-byte payload, with a different type number in its first four bytes.
  ASSERT_EQ(sent->payload.size(), 256u);
  EXPECT_EQ(g::load_u32(sent->payload.data()), 2u);  // what the gate knows it as
  EXPECT_EQ(g::load_u32(summary), 1u);                // the gate's summary: one page queued

  uint8_t item[OMBRIX_READ_ITEM_SIZE] = {};
  // ReadDataItem delivers the queued page through the search callback as one type-19 record,
  // unsplit.
  ASSERT_EQ(OMBRIX_ReadDataItem(h, item), 1);
  auto results = recorder().locked([] { return recorder().searches_; });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].type, 19);
  EXPECT_EQ(results[0].record, page);
}

TEST_F(OmbrixApiConnected, SearchResultsComeOneRecordAtATime) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  std::vector<uint8_t> page;
  // Builds a page of two person records. "One" has a 100-byte picture of 0x11 bytes appended, and
  // "Two" has none.
  for (uint32_t pictureLength : {100u, 0u}) {
    g::PersonRecord r;
    r.set_text(g::PersonRecord::TEXTS[0], pictureLength ? "One" : "Two");
    r.set_picture_length(pictureLength);
    page.insert(page.end(), r.bytes.begin(), r.bytes.end());
    page.insert(page.end(), pictureLength, 0x11);
  }
  gate.queue_search_page(page);
  OMBRIX_SEARCH_CONDITION cond{};
  cond.type = 0;
  ASSERT_EQ(OMBRIX_SearchAll(h, &cond, nullptr), 1);
  uint8_t item[OMBRIX_READ_ITEM_SIZE] = {};
  ASSERT_EQ(OMBRIX_ReadDataItem(h, item), 1);
  auto results = recorder().locked([] { return recorder().searches_; });
  ASSERT_EQ(results.size(), 2u);
  // The page is split per person: 612 = 512-byte record + 100 picture bytes, and 512 is the record
  // alone. The name of the second record sits at byte 8.
  EXPECT_EQ(results[0].record.size(), 612u);
  EXPECT_EQ(results[1].record.size(), 512u);
  EXPECT_STREQ(reinterpret_cast<const char*>(results[1].record.data() + 8), "Two");

  // Connected-in only: the stop goes out and is not waited for.
  EXPECT_EQ(OMBRIX_StopSearch(h, 7), 1);
  // The stop request reaches the gate with its argument 7 in param1.
  auto stop = gate.wait_message(g::CMD_STOP_SEARCH, 2000);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->header.param1, 7);
}

TEST_F(OmbrixApiConnected, GroupBlockIsTakenOnlyWhole) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  // A 500 ms wait keeps the cost of the dropped 799-byte reply short.
  ASSERT_EQ(OMBRIX_SetWaitTimeAndHeartbeatTime(h, 500, 20000), 1);
  auto block = pattern(800);
  // Bytes 40–359 are cleared, with "Staff" at byte 40, which the check below reads back as
  // texts[0].
  std::fill(block.begin() + 40, block.begin() + 360, 0);  // ten texts, one of them set
  std::memcpy(block.data() + 40, "Staff", 6);
  for (size_t size : {size_t{799}, size_t{800}}) {
    gate.set_responder(g::CMD_GET_GROUP_TEN, [block, size](const GateRequest&) {
      return reply_with(std::vector<uint8_t>(block.begin(), block.begin() + size));
    });
    OMBRIX_GROUP_BLOCK out{};
    int32_t length = sizeof out;
    const int result = OMBRIX_GetServerConfig(h, g::CMD_GET_GROUP_TEN, &out, &length);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&out);
    // A 799-byte reply is dropped, so the request times out with 500, and all 800 bytes of out
    // stay zero. The 800-byte reply is taken: its first 799 bytes match, and the last byte comes
    // out zero.
    if (size == 799) {
      EXPECT_EQ(result, 500);  // dropped, so the request runs out of time
      EXPECT_TRUE(std::all_of(bytes, bytes + 800, [](uint8_t b) { return b == 0; }));
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(std::equal(bytes, bytes + 799, block.begin()));
      EXPECT_EQ(bytes[799], 0);
      EXPECT_STREQ(out.texts[0], "Staff");
    }
  }
  // A buffer that already holds groups is left alone.
  OMBRIX_GROUP_BLOCK used{};
  // A nonzero leading byte marks the buffer as already holding groups. The request then gives 500,
  // and the texts are not written.
  used.leading[3] = 1;
  EXPECT_EQ(OMBRIX_GetServerConfig(h, g::CMD_GET_GROUP_TEN, &used, nullptr), 500);
  EXPECT_EQ(used.texts[0][0], 0);
}

TEST_F(OmbrixApiConnected, EventPushesOfEachType) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  auto event = devsim::gate::make_event(5, 30);
  // Four pushes: a full event record, type 1 with an 84-byte body, type 9 with none, and the
  // unknown type 4. Only three reach the application, but the loop below expects four answers.
  ASSERT_TRUE(gate.push_event_record(event));
  const auto body1 = pattern(64 + 20);
  ASSERT_TRUE(gate.push_event(1, body1));
  ASSERT_TRUE(gate.push_event(9, {}));
  ASSERT_TRUE(gate.push_event(4, pattern(10)));  // a type nobody knows
  ASSERT_TRUE(recorder().wait([] { return recorder().pushes_.size() >= 3; }, 5000));
  // Every push is answered, also the unknown one.
  for (int i = 0; i < 4; ++i) {
    // Each answer has result success and length 0.
    auto answer = gate.wait_message(g::CMD_EVENT_PUSH, 2000);
    ASSERT_TRUE(answer) << i;
    EXPECT_EQ(answer->header.result, g::RET_SUCCESS);
    EXPECT_EQ(answer->header.length, 0);
  }
  auto pushes = recorder().locked([] { return recorder().pushes_; });
  ASSERT_EQ(pushes.size(), 3u);
  // Type 0: the record, then exactly both attachments.
  EXPECT_EQ(pushes[0].record.size(), 580u);
  // The type-0 record is 580 bytes with 0 in its first four bytes. Its data holds attachment1
  // followed directly by attachment2.
  EXPECT_EQ(g::load_u32(pushes[0].record.data()), 0u);
  EXPECT_EQ(pushes[0].data.size(), event.attachment1.size() + event.attachment2.size());
  EXPECT_EQ(std::vector<uint8_t>(pushes[0].data.begin(), pushes[0].data.begin() + event.attachment1.size()),
            event.attachment1);
  // For type 1 the record is 68 bytes, and the data is the body past its first 64 bytes.
  EXPECT_EQ(pushes[1].record.size(), 68u);
  EXPECT_EQ(pushes[1].data, std::vector<uint8_t>(body1.begin() + 64, body1.end()));
  // A type-9 push without a body reaches the callback with a null data pointer.
  EXPECT_TRUE(pushes[2].dataWasNull);
}

TEST_F(OmbrixApiConnected, TestReportsReachTheApplicationUnlessTheyLie) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  g::TestReport report;
  report.set_u32(0, 77);
  // dataLength 40 with exactly 40 bytes: this one is acked with an empty answer and delivered
  // once.
  report.set_data_length(40);
  const auto data = pattern(40);
  ASSERT_TRUE(gate.push_test_report(report, data));
  auto ack = gate.wait_message(g::CMD_AUTOMATED_TEST_RESULT, 2000);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->header.length, 0);
  ASSERT_TRUE(recorder().wait([] { return recorder().reports_.size() == 1; }, 2000));
  auto got = recorder().locked([] { return recorder().reports_.front(); });
  EXPECT_EQ(got.first.dataLength, 40u);
  EXPECT_EQ(got.second, data);

  // Announcing more than it carries, or more than the limit: refused.
  report.set_data_length(41);
  // 41 announced with only 40 carried, then one byte over the maximum. Neither is acked within 500
  // ms or delivered, and the session stays usable.
  ASSERT_TRUE(gate.push_test_report(report, data));
  report.set_data_length(OMBRIX_TEST_REPORT_MAX_DATA + 1);
  ASSERT_TRUE(gate.push_test_report(report, pattern(OMBRIX_TEST_REPORT_MAX_DATA + 1)));
  EXPECT_FALSE(gate.wait_message(g::CMD_AUTOMATED_TEST_RESULT, 500));
  EXPECT_EQ(recorder().locked([] { return recorder().reports_.size(); }), 1u);
  EXPECT_EQ(OMBRIX_OpenDoor(h, 1), 1);  // and the session goes on
}

TEST_F(OmbrixApiConnected, CommandsWithDataFillTheirOutputs) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  gate.store().seed_persons(2, 300);

  // The 120-byte IPC parameter is copied as stored in the simulator.
  gate.store().set_config(g::CMD_GET_IPC_PARAM, pattern(120, 7));
  std::vector<uint8_t> ipc(120);
  EXPECT_EQ(OMBRIX_GetIPCParam(h, ipc.data()), 1);
  EXPECT_EQ(ipc, pattern(120, 7));

  gate.store().set_snapshot(pattern(9000, 3));
  std::vector<uint8_t> snap(9000);
  int32_t snapLength = 0;
  // The snapshot call writes its length back: 9000.
  EXPECT_EQ(OMBRIX_GetDevSnapPic(h, snap.data(), &snapLength), 1);
  EXPECT_EQ(snapLength, 9000);
  EXPECT_EQ(snap, pattern(9000, 3));

  char text[OMBRIX_AGE_GENDER_TEXT_SIZE];
  // Filled with 'x', so the comparison only passes if a terminated string was written over the
  // fill.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(OMBRIX_GetAgeGenderWorkType(h, text), 1);
  EXPECT_EQ(std::string(text), gate.store().age_gender_text());

  std::vector<uint8_t> pwd(OMBRIX_DOOR_PASSWORD_BLOCK_SIZE, 0);
  // Marking the first and last byte makes a shortened or shifted password block fail the round
  // trip.
  pwd[0] = 9;
  pwd.back() = 9;
  EXPECT_EQ(OMBRIX_AddMJPwd(h, pwd.data()), 1);
  std::vector<uint8_t> back(OMBRIX_DOOR_PASSWORD_BLOCK_SIZE, 0);
  EXPECT_EQ(OMBRIX_SearchMJPwd(h, back.data()), 1);
  EXPECT_EQ(back, pwd);
  EXPECT_EQ(OMBRIX_ClearMJPwd(h), 1);

  const auto pic = gate.store().person(2)->picture;
  uint8_t comparison[16] = {};
  // Two 300-byte pictures are sent back to back, as a 600-byte payload with 300 in param1. The
  // first four bytes of the result must be 100.
  EXPECT_EQ(OMBRIX_Comparison(h, pic.data(), pic.data(), 300, 300, comparison), 1);
  EXPECT_EQ(g::load_u32(comparison), 100u);
  auto cmp = gate.wait_message(g::CMD_COMPARISON, 2000);
  ASSERT_TRUE(cmp);
  EXPECT_EQ(cmp->header.param1, 300);
  EXPECT_EQ(cmp->payload.size(), 600u);

  OMBRIX_BEST_MATCH_RECORD best{};
  std::vector<uint8_t> bestPicture(300);
  int32_t bestLength = 0;
  // Searching with person 2's picture returns id 2 in bytes0, together with that picture and its
  // length of 300.
  EXPECT_EQ(OMBRIX_GetMaxSimilarityPersonInfo(h, pic.data(), 300, &best, bestPicture.data(), &bestLength), 1);
  EXPECT_EQ(bestLength, 300);
  EXPECT_EQ(bestPicture, pic);
  EXPECT_EQ(g::load_u32(best.bytes0), 2u);

  // A result of 1 only means the request went through. The group data itself arrives later through
  // the callback, hence the wait.
  EXPECT_EQ(OMBRIX_GetGroupInfo(h), 1);
  ASSERT_TRUE(recorder().wait([] { return !recorder().groups_.empty(); }, 2000));
  EXPECT_EQ(recorder().locked([] { return recorder().groups_.front(); }), gate.store().group_info());

  EXPECT_EQ(OMBRIX_OpenDoor(h, 4), 1);
  EXPECT_EQ(gate.store().doors_opened().back(), 4);
  const auto face = pattern(1000);
  EXPECT_EQ(OMBRIX_FacePictureOpenDoor(h, face.data(), 1000), 1);
  // 1000 bytes are accepted, while 512 KiB plus one byte gives 2.
  EXPECT_EQ(OMBRIX_FacePictureOpenDoor(h, face.data(), 512 * 1024 + 1), 2);
  // The comma-separated list removes both seeded persons.
  EXPECT_EQ(OMBRIX_BatchDelPerson(h, "1,2", 0, 0), 1);
  EXPECT_EQ(gate.store().person_count(), 0u);
}

TEST_F(OmbrixApiConnected, UnInitEndsEverySession) {
  OMBRIX_HANDLE a = nullptr, b = nullptr;
  GateDevice& gateA = connect_gate(&a);
  GateDevice& gateB = connect_gate(&b, gate_config("127.0.0.2"));
  // An application that takes its time over a gate's end.
  recorder().onDisconnect = [](OMBRIX_HANDLE) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
  // The disconnect callback sleeps 100 ms per session. UnInit must still report both session ends
  // before it returns.
  OMBRIX_UnInit();
  // Both ends were reported before UnInit returned: the application hears
  // from no session after it.
  EXPECT_TRUE(recorder().wait_disconnect(a, 0));
  // A zero timeout proves that both disconnect reports were already recorded when UnInit returned.
  EXPECT_TRUE(recorder().wait_disconnect(b, 0));
  EXPECT_TRUE(gateA.wait_disconnected(5000));
  EXPECT_TRUE(gateB.wait_disconnected(5000));
  EXPECT_TRUE(wait_listening(kPort, false));
  EXPECT_TRUE(wait_handle_gone(a));

  // And it starts again.
  OMBRIX_Init(kPort, &on_status, &on_event, "127.0.0.1");
  // After a new Init with the fixture's callbacks, the same port listens and serves sessions
  // again.
  ASSERT_TRUE(wait_listening(kPort));
  OMBRIX_HANDLE c = nullptr;
  connect_gate(&c);
  EXPECT_EQ(OMBRIX_OpenDoor(c, 1), 1);
}

TEST_F(OmbrixApiConnected, UnInitFromTheSessionsOwnCallbackReturns) {
  // UnInit is called from inside this session's own logon callback. It must return there, and the
  // session still ends with a disconnect report and a closed connection.
  recorder().onLogon = [](OMBRIX_HANDLE) { OMBRIX_UnInit(); };
  GateDevice gate(gate_config());
  ASSERT_TRUE(gate.connect());
  OMBRIX_HANDLE h = recorder().wait_logon();
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(recorder().wait_disconnect(h, 5000));
  EXPECT_TRUE(gate.wait_disconnected(5000));
}
