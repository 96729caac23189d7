// The time rules of connected-in sessions, run for real: each case waits
// for the library's fixed constants (3 s polls, 20 s heartbeat, 30 s
// silence), so the cases are registered one by one and run in parallel.
#include <chrono>
#include <thread>

#include "gate_sdk_fixture.h"

using namespace gate_sdk_test;
using devsim::gate::GateFault;
using Clock = std::chrono::steady_clock;
using OmbrixApiConnectedSlow = GateSdkTest;

TEST_F(OmbrixApiConnectedSlow, ConnectionThatSaysNothingIsDroppedAtTheFirstPoll) {
  GateDeviceConfig config = gate_config();
  config.send_logon = false;
  GateDevice gate(config);
  const auto start = Clock::now();
  ASSERT_TRUE(gate.connect());
  ASSERT_TRUE(gate.wait_connected(5000));
  // No logon, so the only trace of the session is its end.
  ASSERT_TRUE(recorder().wait([] { return !recorder().statuses_.empty(); }, 10000));
  const auto ended = Clock::now() - start;
  EXPECT_EQ(recorder().locked([] { return recorder().statuses_.front().kind; }), OMBRIX_DEVICE_DISCONNECTED);
  EXPECT_GE(ended, std::chrono::milliseconds(3000));
  EXPECT_TRUE(gate.wait_disconnected(5000));
}

TEST_F(OmbrixApiConnectedSlow, SilentGateGetsHeartbeatsAfter20sAndIsDroppedAfter30sRealTime) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  gate.set_session_fault(GateFault::silence);
  const auto start = Clock::now();
  auto heartbeat = gate.wait_message(g::CMD_HEARTBEAT, 30000);
  ASSERT_TRUE(heartbeat);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(17000));
  EXPECT_EQ(heartbeat->header.length, 0);
  ASSERT_TRUE(recorder().wait_disconnect(h, 20000));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(27000));
}

TEST_F(OmbrixApiConnectedSlow, HeartbeatAbove30sSendsNoneAndStillDropsAfter30sRealTime) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  ASSERT_EQ(OMBRIX_SetWaitTimeAndHeartbeatTime(h, 3000, 40000), 1);
  gate.set_session_fault(GateFault::silence);
  const auto start = Clock::now();
  ASSERT_TRUE(recorder().wait_disconnect(h, 40000));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(38000));
  EXPECT_FALSE(gate.wait_message(g::CMD_HEARTBEAT, 0));
}

TEST_F(OmbrixApiConnectedSlow, GateThatAnswersHeartbeatsStaysConnectedRealTime) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  // The simulator answers every heartbeat; past 30 s the session is alive.
  ASSERT_TRUE(gate.wait_message(g::CMD_HEARTBEAT, 30000));
  std::this_thread::sleep_for(std::chrono::seconds(15));
  EXPECT_TRUE(gate.connected());
  EXPECT_EQ(OMBRIX_OpenDoor(h, 1), 1);
}
