// Gate talk end to end: a simulated gate opens an intercom connection to the
// SDK's talk listener and both sides exchange audio frames.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OmbrixApi.h"
#include "devsim/gate/gate_talk.h"
#include "protocol/gate_wire.h"

namespace {

namespace g = protocol::gate;
using devsim::gate::GateTalk;
using devsim::gate::GateTalkConfig;

struct TalkRecorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int, OMBRIX_HANDLE>> statuses;
  std::vector<std::string> peers;
  std::vector<std::vector<uint8_t>> audio;
  int answer = 1;

  template <class P>
  bool wait(P pred, int ms = 5000) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(ms), pred);
  }
  OMBRIX_HANDLE wait_request() {
    OMBRIX_HANDLE h = nullptr;
    wait([&] {
      for (auto& [kind, handle] : statuses)
        if (kind == OMBRIX_TALK_REQUEST) h = handle;
      return h != nullptr;
    });
    return h;
  }
  bool wait_ended(OMBRIX_HANDLE h) {
    return wait([&] {
      for (auto& [kind, handle] : statuses)
        if (kind == OMBRIX_TALK_ENDED && handle == h) return true;
      return false;
    });
  }
};

TalkRecorder& rec() {
  static TalkRecorder r;
  return r;
}

int OMBRIX_CALL on_talk_status(int kind, OMBRIX_HANDLE talk, const char* peer) {
  TalkRecorder& r = rec();
  std::lock_guard lock(r.mutex);
  r.statuses.emplace_back(kind, talk);
  r.peers.emplace_back(peer);
  r.changed.notify_all();
  return r.answer;
}

void OMBRIX_CALL on_talk_data(OMBRIX_HANDLE, const void* data, int32_t length, int32_t reserved) {
  TalkRecorder& r = rec();
  const auto* p = static_cast<const uint8_t*>(data);
  std::lock_guard lock(r.mutex);
  EXPECT_EQ(reserved, 0);
  r.audio.emplace_back(p, p + length);
  r.changed.notify_all();
}

std::vector<uint32_t> answer_values(const GateTalk::Answer& a) {
  std::vector<uint32_t> v;
  for (size_t offset : {132, 136, 140, 144, 148}) v.push_back(g::load_u32(a.block.data() + offset));
  return v;
}

// The listener comes up on its own thread; a gate retries until it is there.
bool open_when_listening(GateTalk& talk) {
  for (int i = 0; i < 100; ++i) {
    if (talk.open()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class TalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard lock(rec().mutex);
      rec().statuses.clear();
      rec().peers.clear();
      rec().audio.clear();
      rec().answer = 1;
    }
    OMBRIX_SetTalkConfig(0, 0, 0, 0);
    // Ports below 100 mean the talk port, 8888.
    ASSERT_EQ(OMBRIX_TalkInit("127.0.0.1", 50, &on_talk_status, &on_talk_data), 1);
    GateTalk probe(gate(1));
    ASSERT_TRUE(open_when_listening(probe));
    probe.close();
    // The probe's conversation ends on its own; wait for it so tests start clean.
    ASSERT_TRUE(rec().wait([] { return !rec().statuses.empty(); }));
    std::lock_guard lock(rec().mutex);
    rec().statuses.clear();
    rec().peers.clear();
  }
  void TearDown() override { EXPECT_EQ(OMBRIX_TalkUnInit(), 2); }

  static GateTalkConfig gate(int32_t type = 2) {
    GateTalkConfig c;
    c.talk_port = OMBRIX_DEFAULT_TALK_PORT;
    c.connection_type = type;
    return c;
  }
};

TEST_F(TalkTest, AcceptedTalkCarriesAudioBothWays) {
  GateTalk talk(gate());
  ASSERT_TRUE(talk.open());
  const auto answer = talk.wait_answer(5000);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->head.command, 0);
  EXPECT_EQ(answer->head.result, 0);
  EXPECT_EQ(answer->head.length, 152);
  // Without a full configuration the defaults go out.
  EXPECT_EQ(answer_values(*answer), (std::vector<uint32_t>{66, 3, 1, 16, 8000}));
  const OMBRIX_HANDLE h = rec().wait_request();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(rec().peers.front(), "127.0.0.1");

  const std::vector<uint8_t> fromGate{1, 2, 3, 4, 5};
  ASSERT_TRUE(talk.send_audio(fromGate));
  // An empty frame reaches the application as the frame's own header.
  ASSERT_TRUE(talk.send_audio({}));
  ASSERT_TRUE(rec().wait([] { return rec().audio.size() == 2; }));
  EXPECT_EQ(rec().audio[0], fromGate);
  ASSERT_EQ(rec().audio[1].size(), 28u);
  EXPECT_EQ(g::load_u32(rec().audio[1].data() + 4), 3u);

  // The application's frame reaches the gate, which echoes it back.
  const std::vector<uint8_t> fromApp(3000, 0x7E);
  EXPECT_EQ(OMBRIX_SendTalkData(h, fromApp.data(), static_cast<int32_t>(fromApp.size())), 1);
  EXPECT_EQ(talk.wait_audio(5000), fromApp);
  ASSERT_TRUE(rec().wait([] { return rec().audio.size() == 3; }));
  EXPECT_EQ(rec().audio[2], fromApp);

  EXPECT_EQ(OMBRIX_StopTalk(h), 1);
  EXPECT_TRUE(talk.wait_closed(5000));
  EXPECT_TRUE(rec().wait_ended(h));
  // The handle dies once the end has been reported; until then a send
  // fails as the connection is gone.
  int sent = 0;
  for (int i = 0; i < 200 && (sent = OMBRIX_SendTalkData(h, fromApp.data(), 1)) != 2; ++i) {
    EXPECT_EQ(sent, 83);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(OMBRIX_StopTalk(h), 2);
}

TEST_F(TalkTest, AnswerCarriesTheConfigurationOnlyWhenComplete) {
  struct Case {
    int32_t v1, v2, v3, v4;
    std::vector<uint32_t> expected;  // offsets 132, 136, 140, 144, 148
  } cases[] = {
      {5, 6, 7, 8, {66, 5, 6, 8, 7}},
      {5, 0, 7, 8, {66, 3, 1, 16, 8000}},
  };
  for (const Case& c : cases) {
    OMBRIX_SetTalkConfig(c.v1, c.v2, c.v3, c.v4);
    GateTalk talk(gate());
    ASSERT_TRUE(talk.open());
    const auto answer = talk.wait_answer(5000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer_values(*answer), c.expected);
    talk.close();
    // The gate's address may talk again once its last conversation ended.
    const OMBRIX_HANDLE h = rec().wait_request();
    EXPECT_TRUE(rec().wait_ended(h));
    std::lock_guard lock(rec().mutex);
    rec().statuses.clear();
  }
}

TEST_F(TalkTest, RefusalAndWrongOpeningsEndTheConnection) {
  // The application says no: the gate gets the bare header with result 2.
  rec().answer = 0;
  GateTalk refused(gate());
  ASSERT_TRUE(refused.open());
  const auto answer = refused.wait_answer(5000);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->head.result, 2);
  EXPECT_EQ(answer->head.length, 152);
  EXPECT_TRUE(answer->block.empty());
  EXPECT_TRUE(refused.wait_closed(5000));
  refused.close();
  ASSERT_TRUE(rec().wait_ended(rec().wait_request()));

  // An opening of the wrong type is not talk: no answer, no question asked.
  {
    std::lock_guard lock(rec().mutex);
    rec().statuses.clear();
  }
  GateTalk wrongType(gate(1));
  ASSERT_TRUE(wrongType.open());
  EXPECT_TRUE(wrongType.wait_closed(5000));
  EXPECT_FALSE(wrongType.wait_answer(0));
  EXPECT_TRUE(rec().wait([] {
    return rec().statuses.size() == 1 && rec().statuses[0].first == OMBRIX_TALK_ENDED;
  }));
}

TEST_F(TalkTest, TalkStartsAgainAfterUnInit) {
  GateTalk first(gate());
  ASSERT_TRUE(first.open());
  ASSERT_TRUE(first.wait_answer(5000));
  const OMBRIX_HANDLE h = rec().wait_request();

  // Uninit ends every conversation and the listener.
  EXPECT_EQ(OMBRIX_TalkUnInit(), 2);
  EXPECT_TRUE(first.wait_closed(5000));
  EXPECT_TRUE(rec().wait_ended(h));
  GateTalk refusedConnect(gate());
  EXPECT_FALSE(refusedConnect.open());

  ASSERT_EQ(OMBRIX_TalkInit("127.0.0.1", 0, &on_talk_status, &on_talk_data), 1);
  GateTalk second(gate());
  ASSERT_TRUE(open_when_listening(second));
  const auto answer = second.wait_answer(5000);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->head.result, 0);
}

}  // namespace
