// Logged-on sessions end to end: one connection per request to a simulated
// gate's own port, with the request and reply headers of that transport.
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "gate_sdk_fixture.h"
#include "platform/address.h"
#include "platform/socket.h"

using namespace gate_sdk_test;
using devsim::gate::GateFault;

namespace {

// A loopback port nothing listens on.
uint16_t closed_port() {
  // Port 0 makes the system pick a free loopback port. getsockname reads back which port that was.
  platform::Endpoint ep = platform::make_endpoint_v4(0x7F000001, 0);
  platform::Socket s = platform::tcp_listen(ep.get(), ep.length, 1, false);
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&bound), &len);
  return ntohs(bound.sin_port);  // free again once s closes
}

class OmbrixApiLoggedOn : public ::testing::Test {
 protected:
  // The recorder is shared by all tests and is cleared first. Callbacks are installed before
  // logon, and each test then starts with a logged-on handle in h_ to its own simulated gate.
  void SetUp() override {
    recorder().clear();
    OMBRIX_FileMsgCallback(&on_file_message);
    OMBRIX_SetSearchCallbak(&on_search);
    ASSERT_TRUE(gate_.serve());
    ASSERT_EQ(OMBRIX_LogonServer("127.0.0.1", gate_.serve_port(), "admin", "admin", &h_), 1);
  }
  void TearDown() override {
    OMBRIX_LogoffServer(h_);
    OMBRIX_FileMsgCallbackLogout();
  }

  // Copies the recorded messages under the recorder's lock, so a callback running at the same time
  // cannot change them mid-copy.
  std::vector<std::vector<int>> messages() { return recorder().locked([] { return recorder().messages_; }); }

  GateDevice gate_;
  OMBRIX_HANDLE h_ = nullptr;
};

}  // namespace

TEST(OmbrixApiLogonServer, UnreachableGateGets82AndNoHandle) {
  OMBRIX_HANDLE h = reinterpret_cast<OMBRIX_HANDLE>(0x1234);
  // The 0x1234 sentinel shows that a failed logon leaves the caller's handle untouched.
  EXPECT_EQ(OMBRIX_LogonServer("127.0.0.1", closed_port(), "admin", "admin", &h), 82);
  EXPECT_EQ(h, reinterpret_cast<OMBRIX_HANDLE>(0x1234));
  // A null handle pointer and a 40-character address are both refused with 2.
  EXPECT_EQ(OMBRIX_LogonServer("127.0.0.1", 80, "admin", "admin", nullptr), 2);
  EXPECT_EQ(OMBRIX_LogonServer(std::string(40, '1').c_str(), 80, "admin", "admin", &h), 2);
}

TEST_F(OmbrixApiLoggedOn, RequestToAGateThatWentAwayGets82AndMessage105) {
  // Logon already succeeded, and each request opens its own connection. So the stopped gate only
  // shows up at the next request, as 82 with one CONNECT_FAILED message.
  gate_.stop();
  int32_t type = 0;
  EXPECT_EQ(OMBRIX_GetDeviceType(h_, &type), 82);
  EXPECT_EQ(messages(), (std::vector<std::vector<int>>{{OMBRIX_MSG_CONNECT_FAILED, 0, 0}}));
}

TEST_F(OmbrixApiLoggedOn, RequestsCarryTheCredentials) {
  int32_t type = 0;
  gate_.store().set_device_type(-3);
  ASSERT_EQ(OMBRIX_GetDeviceType(h_, &type), 1);
  EXPECT_EQ(type, -3);
  auto rq = gate_.wait_request(g::CMD_GET_DEVICE_TYPE, 2000);
  ASSERT_TRUE(rq);
  EXPECT_TRUE(rq->authorised);
  EXPECT_EQ(rq->header.user_name_text(), "admin");

  // Wrong credentials: the gate refuses where the reply has a result word.
  ASSERT_EQ(OMBRIX_UpdateDeviceUserNameAndPwd(h_, "admin", "wrong"), 1);
  OMBRIX_PERSON_RECORD person{};
  EXPECT_EQ(OMBRIX_AddPerson(h_, &person, nullptr), 2);
  EXPECT_EQ(gate_.refused_requests(), 1u);
}

TEST_F(OmbrixApiLoggedOn, PersonsAndUserInformation) {
  const std::vector<uint8_t> picture(3000, 0x77);
  OMBRIX_PERSON_RECORD person{};
  // The person number is the first word of bytes0. The simulated gate files the person under it,
  // here 12.
  g::store_u32(person.bytes0, 12);
  std::strcpy(person.text152, "Grace");
  person.pictureLength = static_cast<uint32_t>(picture.size());
  ASSERT_EQ(OMBRIX_AddPerson(h_, &person, picture.data()), 1);
  ASSERT_TRUE(gate_.store().person(12));
  EXPECT_EQ(gate_.store().person(12)->picture, picture);

  OMBRIX_PERSON_RECORD got{};
  std::vector<uint8_t> gotPicture(4000, 0);
  // Mode 0 fills the record and copies exactly pictureLength bytes. Byte 3000 of the larger buffer
  // stays 0.
  EXPECT_EQ(OMBRIX_GetUserInfoByID(h_, 12, &got, gotPicture.data(), 0), 1);
  EXPECT_STREQ(got.text152, "Grace");
  EXPECT_EQ(got.pictureLength, 3000u);
  EXPECT_TRUE(std::equal(picture.begin(), picture.end(), gotPicture.begin()));
  EXPECT_EQ(gotPicture[3000], 0);
  auto rq = gate_.wait_request(g::CMD_GET_USER_INFO, 2000);
  ASSERT_TRUE(rq);
  // The request payload is 32 bytes, with the command at offset 8 and the person id at offset 16.
  ASSERT_EQ(rq->payload.size(), 32u);
  EXPECT_EQ(g::load_u16(rq->payload.data() + 8), g::CMD_GET_USER_INFO);
  EXPECT_EQ(g::load_u32(rq->payload.data() + 16), 12u);

  EXPECT_EQ(OMBRIX_GetUserInfoByID(h_, 12, &got, gotPicture.data(), 1), 1);
  EXPECT_TRUE(gate_.wait_request(g::CMD_GET_USER_INFO_MODE1, 2000));
  // Mode 1 is sent as a different command. Mode 2 is refused with 2.
  EXPECT_EQ(OMBRIX_GetUserInfoByID(h_, 12, &got, gotPicture.data(), 2), 2);
  // An unknown person: the gate's error, not a success with nothing filled in.
  EXPECT_EQ(OMBRIX_GetUserInfoByID(h_, 999, &got, gotPicture.data(), 0), 2);

  person.pictureLength = OMBRIX_MAX_PICTURE_LENGTH + 1;
  // A picture length one past OMBRIX_MAX_PICTURE_LENGTH is refused with -2.
  EXPECT_EQ(OMBRIX_EditPerson(h_, &person, picture.data()), -2);
}

TEST_F(OmbrixApiLoggedOn, SearchWalksTheResultsOnTheCallingThread) {
  gate_.store().seed_persons(3, 100);
  OMBRIX_SEARCH_CONDITION cond{};
  cond.type = 17;  // the gate knows it as 4; results come as one block
  uint8_t summary[OMBRIX_SEARCH_SUMMARY_SIZE + 8];
  // The 0xEE guard bytes show that exactly OMBRIX_SEARCH_SUMMARY_SIZE bytes are written to the
  // summary.
  std::memset(summary, 0xEE, sizeof summary);
  EXPECT_EQ(OMBRIX_SearchAll(h_, &cond, summary), 1);
  EXPECT_EQ(g::load_u32(summary), 3u);
  EXPECT_EQ(summary[OMBRIX_SEARCH_SUMMARY_SIZE], 0xEE);
  auto rq = gate_.wait_request(g::CMD_SEARCH_ALL, 2000);
  ASSERT_TRUE(rq);
  EXPECT_EQ(g::load_u32(rq->payload.data()), 4u);

  uint8_t item[OMBRIX_READ_ITEM_SIZE] = {};
  // Results reach the search callback from inside ReadDataItem. With type 17 that is one callback
  // holding 3 records of 612 bytes.
  EXPECT_EQ(OMBRIX_ReadDataItem(h_, item), 1);
  auto results = recorder().locked([] { return recorder().searches_; });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].type, 17);
  EXPECT_EQ(results[0].record.size(), 3u * 612);

  cond.type = 0;
  recorder().clear();
  EXPECT_EQ(OMBRIX_SearchAll(h_, &cond, summary), 1);
  EXPECT_EQ(OMBRIX_ReadDataItem(h_, item), 1);
  // With type 0 each of the 3 persons arrives in its own callback.
  EXPECT_EQ(recorder().locked([] { return recorder().searches_.size(); }), 3u);

  EXPECT_EQ(OMBRIX_StopSearch(h_, 0), 2) << "connected-in only";
}

// Every export the header gives to connected-in handles only.
TEST_F(OmbrixApiLoggedOn, ConnectedInOnlyExportsRefuseTheHandle) {
  static uint8_t block[OMBRIX_DOOR_PASSWORD_BLOCK_SIZE];
  uint8_t picture[16] = {}, output[OMBRIX_AGE_GENDER_TEXT_SIZE + 64] = {};
  int32_t length = 0;
  OMBRIX_BEST_MATCH_RECORD best{};
  OMBRIX_PLAYBACK_REQUEST playback{};
  uint8_t recFileSearch[OMBRIX_RECFILE_SEARCH_REQUEST_SIZE] = {};
  // Each call is refused with 2 for a logged-on handle. The final check shows that none of them
  // sent anything to the gate.
  EXPECT_EQ(OMBRIX_SetWaitTimeAndHeartbeatTime(h_, 1000, 1000), 2);
  EXPECT_EQ(OMBRIX_StopSearch(h_, 0), 2);
  EXPECT_EQ(OMBRIX_DelPerson(h_, 1, 0), 2);
  EXPECT_EQ(OMBRIX_OpenDoor(h_, 1), 2);
  EXPECT_EQ(OMBRIX_GetIPCParam(h_, output), 2);
  EXPECT_EQ(OMBRIX_GetEnterIPCParam(h_, output), 2);
  EXPECT_EQ(OMBRIX_GetAgeGenderWorkType(h_, reinterpret_cast<char*>(output)), 2);
  EXPECT_EQ(OMBRIX_AddMJPwd(h_, block), 2);
  EXPECT_EQ(OMBRIX_DeleteMJPwd(h_, block), 2);
  EXPECT_EQ(OMBRIX_SearchMJPwd(h_, block), 2);
  EXPECT_EQ(OMBRIX_ClearMJPwd(h_), 2);
  EXPECT_EQ(OMBRIX_Comparison(h_, picture, picture, sizeof picture, sizeof picture, output), 2);
  EXPECT_EQ(OMBRIX_GetDevSnapPic(h_, output, &length), 2);
  EXPECT_EQ(OMBRIX_GetGroupInfo(h_), 2);
  EXPECT_EQ(OMBRIX_GetMaxSimilarityPersonInfo(h_, picture, sizeof picture, &best, output, &length), 2);
  EXPECT_EQ(OMBRIX_PlayBackByTime(h_, &playback, 0), 2);
  EXPECT_EQ(OMBRIX_PlayBackControl(h_, 1, 1), 2);
  EXPECT_EQ(OMBRIX_PlayBackStop(h_), 2);
  EXPECT_EQ(OMBRIX_SearchRecFile(h_, recFileSearch, 0), 2);
  EXPECT_TRUE(gate_.requests().empty()) << "none of them reached the gate";
}

TEST_F(OmbrixApiLoggedOn, WritesThatAreNotAnswered) {
  // Both calls return 1 without waiting for a reply.
  EXPECT_EQ(OMBRIX_Send485Data(h_, "\x01\x02\x03", 3), 1);
  EXPECT_EQ(OMBRIX_BatchDelPerson(h_, "4,5", 9, 1), 1);
  auto del = gate_.wait_request(g::CMD_BATCH_DEL_PERSON_FLAGGED, 2000);
  ASSERT_TRUE(del);
  // The header length counts the 3 bytes of "4,5" plus a 32-byte inner header. That inner header
  // repeats the same length at offset 4 and the command at offset 8.
  EXPECT_EQ(del->header.length, 3u + 32);
  EXPECT_EQ(g::load_u32(del->inner.data() + 4), 3u + 32);
  EXPECT_EQ(g::load_u16(del->inner.data() + 8), g::CMD_BATCH_DEL_PERSON_FLAGGED);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(del->payload.data())), "4,5");

  char text[64] = "Lobby";
  EXPECT_EQ(OMBRIX_SetServerConfig(h_, 23, text, sizeof text), 1);
  // wait_request finds requests by command, so the order in which these are checked does not have
  // to match the order they were sent.
  auto cfg = gate_.wait_request(23, 2000);
  ASSERT_TRUE(cfg);
  // Config 23 is sent as a 384-byte payload whatever the size of the caller's 64-byte buffer.
  // Config 4, below, is sent with no payload.
  EXPECT_EQ(cfg->payload.size(), 384u);
  EXPECT_EQ(OMBRIX_SetServerConfig(h_, 4, text, sizeof text), 1);
  auto bare = gate_.wait_request(4, 2000);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->header.length, 0u);
  auto serial = gate_.wait_request(g::CMD_SEND_485_DATA, 2000);
  ASSERT_TRUE(serial);
  EXPECT_EQ(serial->payload, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(OmbrixApiLoggedOn, RepliesWithData) {
  gate_.store().set_config(145, std::vector<uint8_t>(500, 0x45));
  std::vector<uint8_t> out(600, 0);
  // With a null length all 500 bytes are copied, and byte 500 stays 0. A length of 10 copies only
  // the first 10.
  EXPECT_EQ(OMBRIX_GetServerConfig(h_, 145, out.data(), nullptr), 1);
  EXPECT_EQ(out[499], 0x45);
  EXPECT_EQ(out[500], 0);
  int32_t length = 10;
  std::fill(out.begin(), out.end(), 0);
  EXPECT_EQ(OMBRIX_GetServerConfig(h_, 145, out.data(), &length), 1);
  EXPECT_EQ(out[9], 0x45);
  EXPECT_EQ(out[10], 0);

  gate_.store().set_config_text("Haupteingang");
  char text[64] = {};
  EXPECT_EQ(OMBRIX_GetServerConfig(h_, 22, text, nullptr), 1);
  EXPECT_STREQ(text, "Haupteingang");

  const std::vector<uint8_t> picture(2000, 3);
  std::vector<uint8_t> features(1024);
  int32_t featureLength = 0;
  EXPECT_EQ(OMBRIX_GetPictureEigenValue(h_, picture.data(), 2000, features.data(), &featureLength), 1);
  // The feature length is returned through featureLength, here 512.
  EXPECT_EQ(featureLength, 512);
}

TEST_F(OmbrixApiLoggedOn, BrokenReplyHeaders) {
  struct Case {
    GateFault fault;
    int result;
  };
  const Case cases[] = {
      {GateFault::wrong_marks, 85},
      {GateFault::disconnect_mid_message, 84},  // half a header, then closed
      {GateFault::no_reply, 84},                // closed without a word
  };
  // Each fault applies to one request. Wrong marks give 85, and a connection closed before or
  // during the header gives 84. Either way one BAD_REPLY_HEADER message is reported.
  for (const Case& c : cases) {
    recorder().clear();
    gate_.set_request_fault(c.fault, 1);
    int32_t type = 0;
    EXPECT_EQ(OMBRIX_GetDeviceType(h_, &type), c.result);
    EXPECT_EQ(messages(), (std::vector<std::vector<int>>{{OMBRIX_MSG_BAD_REPLY_HEADER, 0, 0}}));
  }
  // A payload cut short fills nothing and is not reported as success.
  gate_.store().set_config(5, std::vector<uint8_t>(1000, 1));
  gate_.set_request_fault(GateFault::short_payload, 1);
  std::vector<uint8_t> out(1000, 0);
  // A payload cut short returns 84 and leaves out untouched. The fault is then used up, so the
  // next request succeeds.
  EXPECT_EQ(OMBRIX_GetServerConfig(h_, 5, out.data(), nullptr), 84);
  EXPECT_EQ(out[0], 0);
  // The next request is served normally.
  EXPECT_EQ(OMBRIX_GetServerConfig(h_, 5, out.data(), nullptr), 1);
  EXPECT_EQ(out[999], 1);
}

TEST_F(OmbrixApiLoggedOn, LogoffEndsTheHandle) {
  OMBRIX_HANDLE other = nullptr;
  // A second logon to the same gate gets its own handle.
  ASSERT_EQ(OMBRIX_LogonServer("127.0.0.1", gate_.serve_port(), "admin", "admin", &other), 1);
  EXPECT_NE(other, h_);
  EXPECT_EQ(OMBRIX_LogoffServer(other), 1);
  // Logging off a handle a second time is refused with 2, and so is a request on it. The other
  // handle keeps working.
  EXPECT_EQ(OMBRIX_LogoffServer(other), 2);
  int32_t type = 0;
  EXPECT_EQ(OMBRIX_GetDeviceType(other, &type), 2);
  EXPECT_EQ(OMBRIX_GetDeviceType(h_, &type), 1);
}

TEST_F(OmbrixApiLoggedOn, LogoffWhileARequestRunsWaitsForIt) {
  // The reply is delayed by 300 ms, so logoff is called while the request is still waiting.
  gate_.set_responder(g::CMD_GET_DEVICE_TYPE, [](const devsim::gate::GateRequest&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    devsim::gate::GateReply r;
    r.send = true;
    r.payload = {5};
    return r;
  });
  int32_t type = 0;
  // The request still completes with the gate's value 5 even though logoff happens during it.
  std::thread request([&] { EXPECT_EQ(OMBRIX_GetDeviceType(h_, &type), 1); });
  ASSERT_TRUE(gate_.wait_request(g::CMD_GET_DEVICE_TYPE, 2000));
  EXPECT_EQ(OMBRIX_LogoffServer(h_), 1);
  request.join();
  EXPECT_EQ(type, 5);
  // Cleared so that TearDown does not log off a handle that has already ended.
  h_ = nullptr;
}

TEST(OmbrixApiLogonServer, SilentGateGives81AfterTheRetriesRealTime) {
  // Each receive waits 3 s and is retried ten times before giving up; the
  // gate stays silent for longer than that.
  GateDeviceConfig config;
  // The gate's own I/O timeout is longer than all the client's retries together, so the gate does
  // not drop the connection while it stays silent.
  config.io_timeout_ms = 60000;
  GateDevice gate(config);
  ASSERT_TRUE(gate.serve());
  OMBRIX_HANDLE h = nullptr;
  ASSERT_EQ(OMBRIX_LogonServer("127.0.0.1", gate.serve_port(), "admin", "admin", &h), 1);
  recorder().clear();
  // This test has no fixture, so the message callback is installed by hand after logon and removed
  // before logoff.
  OMBRIX_FileMsgCallback(&on_file_message);
  gate.set_request_fault(GateFault::silence, 1);
  int32_t type = 0;
  // The silent gate gives 81 and one BAD_REPLY_HEADER message. The next request is then answered
  // normally.
  EXPECT_EQ(OMBRIX_GetDeviceType(h, &type), 81);
  EXPECT_EQ(recorder().locked([] { return recorder().messages_; }),
            (std::vector<std::vector<int>>{{OMBRIX_MSG_BAD_REPLY_HEADER, 0, 0}}));
  EXPECT_EQ(OMBRIX_GetDeviceType(h, &type), 1);
  OMBRIX_FileMsgCallbackLogout();
  OMBRIX_LogoffServer(h);
}
