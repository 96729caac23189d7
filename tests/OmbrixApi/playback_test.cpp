// Record files and playback end to end: the record-file list, and the
// receiver that takes a gate's playback stream on port 6021, fed either by
// the simulated gate or by the test itself acting as the gate's streamer.
#include <sys/socket.h>

#include <cstring>
#include <thread>
#include <vector>

#include "gate_sdk_fixture.h"
#include "platform/address.h"
#include "platform/socket.h"

using namespace gate_sdk_test;
using devsim::gate::GateReply;
using devsim::gate::GateRequest;

namespace {

constexpr uint16_t kPlaybackPort = OMBRIX_PLAYBACK_PORT;
constexpr size_t kBlock = OMBRIX_PLAYBACK_BUFFER_SIZE;

struct Piece {
  std::vector<uint8_t> head;  // the first bytes of the buffer handed over
  int32_t length;
};
std::mutex pieceMutex;
std::vector<Piece> pieces;
std::vector<int32_t> listCounts;

void OMBRIX_CALL on_rec_data(OMBRIX_HANDLE, const void* data, int32_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  std::lock_guard lock(pieceMutex);
  pieces.push_back({std::vector<uint8_t>(p, p + 16), length});
}

void OMBRIX_CALL on_rec_list(OMBRIX_HANDLE, const void*, int32_t count, int32_t reserved) {
  std::lock_guard lock(pieceMutex);
  EXPECT_EQ(reserved, 0);
  listCounts.push_back(count);
}

std::vector<Piece> seen() {
  std::lock_guard lock(pieceMutex);
  return pieces;
}

OMBRIX_PLAYBACK_REQUEST request(uint32_t mode) {
  OMBRIX_PLAYBACK_REQUEST r{};
  r.mode = mode;
  return r;
}

// The gate's streamer, played by the test: connects to the receiver.
platform::Socket connect_receiver() {
  platform::Endpoint ep = platform::make_endpoint_v4(0x7F000001, kPlaybackPort);
  platform::Socket s(platform::make_socket(AF_INET, SOCK_STREAM));
  if (platform::connect_with_timeout(s.fd(), ep.get(), ep.length, 2000) != platform::ConnectStatus::ok) return {};
  return s;
}

void send(const platform::Socket& s, const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(platform::send_all(s.fd(), bytes.data(), bytes.size(), platform::SendRetry{0, 1, 5000}),
            platform::SendStatus::ok);
}

std::vector<uint8_t> frame(uint32_t number, uint32_t dataLength) {
  std::vector<uint8_t> f(12 + dataLength, static_cast<uint8_t>(number));
  g::store_u32(f.data(), number);
  g::store_u32(f.data() + 4, dataLength);
  g::store_u32(f.data() + 8, 0);
  return f;
}

class OmbrixApiPlayback : public GateSdkTest {
 protected:
  void SetUp() override {
    {
      std::lock_guard lock(pieceMutex);
      pieces.clear();
      listCounts.clear();
    }
    OMBRIX_SetRecFilehDataCallbak(&on_rec_data);
    OMBRIX_SetRecFilehSeacrhCallbak(&on_rec_list);
    GateSdkTest::SetUp();
  }

  // A gate that streams nothing itself: the test is its streamer.
  GateDevice& quiet_gate(OMBRIX_HANDLE* h) {
    GateDeviceConfig c = gate_config();
    c.playback_port = 9;  // nothing listens there: its own streamer never reaches the SDK
    return connect_gate(h, c);
  }
};

// Asks for a playback until a receiver listens: the one of the previous
// stream may still be finishing after its listener closed.
bool start_receiver(OMBRIX_HANDLE h, uint32_t mode) {
  auto r = request(mode);
  for (int i = 0; i < 20; ++i) {
    if (OMBRIX_PlayBackByTime(h, &r, 0) != 1) return false;
    if (wait_listening(kPlaybackPort, true, 100)) return true;
  }
  return false;
}

bool wait_pieces(size_t n, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (seen().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TEST_F(OmbrixApiPlayback, GateStreamsFramesInMode0AndBlocksInMode1) {
  GateDeviceConfig c = gate_config();
  c.playback_pieces = 3;
  c.playback_frame_size = 5000;
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h, c);
  auto mode0 = request(0);
  ASSERT_EQ(OMBRIX_PlayBackByTime(h, &mode0, 0), 1);
  ASSERT_TRUE(wait_pieces(3));
  ASSERT_TRUE(wait_listening(kPlaybackPort, false));
  auto got = seen();
  ASSERT_EQ(got.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    // The buffer starts with the frame's head; the length counts the data.
    EXPECT_EQ(got[i].length, 5000);
    EXPECT_EQ(g::load_u32(got[i].head.data()), i + 1);
    EXPECT_EQ(g::load_u32(got[i].head.data() + 4), 5000u);
  }
  EXPECT_TRUE(gate.wait_message(g::CMD_PLAYBACK_BY_TIME, 1000));

  gate.stop();
  ASSERT_TRUE(recorder().wait_disconnect(h, 5000));
  c.playback_pieces = 2;
  GateDevice& second = connect_gate(&h, c);
  auto mode1 = request(1);
  {
    std::lock_guard lock(pieceMutex);
    pieces.clear();
  }
  ASSERT_EQ(OMBRIX_PlayBackByTime(h, &mode1, 0), 1);
  ASSERT_TRUE(wait_pieces(2));
  ASSERT_TRUE(wait_listening(kPlaybackPort, false));
  got = seen();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].length, int32_t(kBlock));
  EXPECT_EQ(got[1].length, int32_t(kBlock));
  EXPECT_EQ(OMBRIX_PlayBackControl(h, 2, 3), 1);
  const auto control = second.wait_message(g::CMD_PLAYBACK_CONTROL, 1000);
  ASSERT_TRUE(control);
  EXPECT_EQ(control->header.param1, 2);
  EXPECT_EQ(control->header.param2, 3);
  EXPECT_EQ(OMBRIX_PlayBackStop(h), 1);
}

TEST_F(OmbrixApiPlayback, StreamEdgesEndTheReceiverCleanly) {
  OMBRIX_HANDLE h = nullptr;
  quiet_gate(&h);
  struct Case {
    const char* name;
    uint32_t mode;
    std::vector<uint8_t> stream;
    std::vector<int32_t> lengths;
  };
  std::vector<uint8_t> endPiece(32, 0);
  g::store_u16(endPiece.data() + 10, 32);
  std::vector<uint8_t> twoFrames = frame(1, 10);
  const auto more = frame(2, 0);
  twoFrames.insert(twoFrames.end(), more.begin(), more.end());
  std::vector<uint8_t> oversize = frame(1, 0);
  g::store_u32(oversize.data() + 4, uint32_t(kBlock));  // with its head it cannot fit
  Case cases[] = {
      {"mode 2 takes nothing", 2, frame(1, 100), {}},
      {"frames, then the end of the stream", 0, twoFrames, {10, 0}},
      {"a frame larger than the buffer", 0, oversize, {}},
      {"the tail of a recording is delivered", 1, std::vector<uint8_t>(kBlock + 100, 7), {int32_t(kBlock), 100}},
      {"a closing header ends without a callback", 1, endPiece, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(pieceMutex);
      pieces.clear();
    }
    ASSERT_TRUE(start_receiver(h, c.mode));
    platform::Socket s = connect_receiver();
    ASSERT_TRUE(s);
    // The receiver may end before it has read all of a stream it refuses.
    platform::send_all(s.fd(), c.stream.data(), c.stream.size(), platform::SendRetry{0, 1, 5000});
    ::shutdown(s.fd(), SHUT_WR);
    EXPECT_TRUE(wait_listening(kPlaybackPort, false));
    // The receiver has ended: the connection is closed from its side.
    EXPECT_GT(platform::wait_readable(s.fd(), 5000), 0);
    uint8_t sink[64];
    EXPECT_LE(platform::recv_some(s.fd(), sink, sizeof sink), 0);
    std::vector<int32_t> lengths;
    for (auto& p : seen()) lengths.push_back(p.length);
    EXPECT_EQ(lengths, c.lengths);
  }
}

TEST_F(OmbrixApiPlayback, OneReceiverPerProcessAndItEndsWithTheSession) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = quiet_gate(&h);
  auto r = request(0);
  ASSERT_EQ(OMBRIX_PlayBackByTime(h, &r, 0), 1);
  ASSERT_EQ(OMBRIX_PlayBackByTime(h, &r, 0), 1);
  // Only one receiver listens; it takes one stream and ends.
  platform::Socket s = connect_receiver();
  ASSERT_TRUE(s);
  send(s, frame(9, 20));
  ::shutdown(s.fd(), SHUT_WR);
  ASSERT_TRUE(wait_pieces(1));
  EXPECT_GT(platform::wait_readable(s.fd(), 5000), 0);  // closed from the receiver's side
  EXPECT_FALSE(is_listening(kPlaybackPort));
  ASSERT_EQ(seen().size(), 1u);

  // A receiver whose gate never connects ends with the session.
  ASSERT_TRUE(start_receiver(h, 0));
  gate.disconnect();
  ASSERT_TRUE(recorder().wait_disconnect(h, 5000));
  EXPECT_TRUE(wait_listening(kPlaybackPort, false, 2000));

  // ... and with the SDK.
  GateDeviceConfig other = gate_config("127.0.0.2");
  other.playback_port = 9;
  connect_gate(&h, other);
  ASSERT_TRUE(start_receiver(h, 0));
  OMBRIX_UnInit();
  EXPECT_TRUE(wait_listening(kPlaybackPort, false, 2000));
}

TEST_F(OmbrixApiPlayback, RecordFileListsCountTheirWholeEntries) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = quiet_gate(&h);
  size_t listSize = 0;
  gate.set_responder(g::CMD_SEARCH_REC_FILE, [&listSize](const GateRequest&) {
    GateReply reply;
    reply.send = true;
    reply.payload.assign(listSize, 0x3C);
    return reply;
  });
  const uint8_t search[OMBRIX_RECFILE_SEARCH_REQUEST_SIZE] = {1, 2, 3};
  for (size_t size : {size_t{1504}, size_t{1000}, size_t{0}}) {
    listSize = size;
    EXPECT_EQ(OMBRIX_SearchRecFile(h, search, 0), 1);
  }
  {
    std::lock_guard lock(pieceMutex);
    EXPECT_EQ(listCounts, (std::vector<int32_t>{2, 1}));
  }
  const auto sent = gate.wait_message(g::CMD_SEARCH_REC_FILE, 1000);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->payload.size(), size_t{OMBRIX_RECFILE_SEARCH_REQUEST_SIZE});
}

TEST_F(OmbrixApiPlayback, OnlyConnectedInSessionsPlayBack) {
  GateDevice gate;
  ASSERT_TRUE(gate.serve());
  OMBRIX_HANDLE h = nullptr;
  ASSERT_EQ(OMBRIX_LogonServer("127.0.0.1", gate.serve_port(), "admin", "admin", &h), 1);
  auto r = request(0);
  const uint8_t search[OMBRIX_RECFILE_SEARCH_REQUEST_SIZE] = {};
  EXPECT_EQ(OMBRIX_PlayBackByTime(h, &r, 0), 2);
  EXPECT_EQ(OMBRIX_PlayBackControl(h, 1, 1), 2);
  EXPECT_EQ(OMBRIX_PlayBackStop(h), 2);
  EXPECT_EQ(OMBRIX_SearchRecFile(h, search, 0), 2);
  OMBRIX_LogoffServer(h);
}
