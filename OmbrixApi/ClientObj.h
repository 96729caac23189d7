// A connected-in session: a gate that connected to the listener and keeps one
// persistent connection, framed with COMM_HEADER_S in both directions. One
// receive thread reads and dispatches what the gate sends; the application's
// threads send requests and wait for the reply the receive thread delivers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "OmbrixApi.h"
#include "OmbrixApi/ByteFields.h"
#include "OmbrixApi/ClientTransfers.h"
#include "platform/thread.h"
#include "protocol/gate_wire.h"

namespace ombrix {

// Where the receive thread puts the data of the reply a request waits for.
// A request registers only the outputs of its own command; all are cleared
// when it returns, so a late reply never writes into a caller's buffer.
struct ReplySlots {
  uint8_t* reply = nullptr;  // reply-with-data commands, search summary, groups, age text
  size_t replyCapacity = kUnbounded;
  uint8_t* ipcParam = nullptr;
  uint8_t* enterIpcParam = nullptr;
  uint8_t* doorPasswords = nullptr;
  uint8_t* comparison = nullptr;
  uint8_t* snapshot = nullptr;
  int32_t* snapshotLength = nullptr;
  uint8_t* bestMatch = nullptr;
  uint8_t* bestMatchPicture = nullptr;
  int32_t* bestMatchPictureLength = nullptr;
};

enum class ReplyWait {
  reply_wait,  // the process-wide reply wait time
  fixed,       // ClientRequest::fixedWaitMs
  none,        // sent is done: result 1
  unlimited,   // until the reply comes or the session ends
};

struct ClientRequest {
  uint16_t command = 0;
  int32_t param1 = 0;
  int32_t param2 = 0;
  // The payload goes out in up to two pieces, then `zeroFill` zero bytes;
  // the header announces their sum.
  const uint8_t* payload = nullptr;
  size_t payloadLength = 0;
  const uint8_t* payload2 = nullptr;
  size_t payload2Length = 0;
  size_t zeroFill = 0;
  ReplyWait wait = ReplyWait::reply_wait;
  int fixedWaitMs = 0;
  // Most requests forget a reply that came after the previous request gave
  // up; a few of the original command set never did, and gates rely on it.
  bool resetReply = true;
  ReplySlots slots;
  // A search keeps the type the caller gave, to walk the results by it.
  bool keepSearchType = false;
  int32_t searchType = 0;
  // When given: whether the request went out whole (a batch that did not
  // may be sent again; one that got no reply may not).
  bool* sent = nullptr;
};

// The constants of the receive loop. Only fuzzing and the unit tests of the
// framing change them; the library always runs with the defaults.
struct ReceiveTiming {
  int startPauseMs = 500;
  int pollMs = 3000;
  // Bound of one receive inside a message; failing receives are retried.
  int recvWaitMs = 3000;
  int retrySleepMs = 200;
};

class CClientObj {
 public:
  // Takes ownership of `fd`; peer is the gate's IPv4 address in network order.
  CClientObj(int fd, uint32_t peerAddress);
  virtual ~CClientObj();
  CClientObj(const CClientObj&) = delete;
  CClientObj& operator=(const CClientObj&) = delete;

  OMBRIX_HANDLE handle() { return this; }
  uint32_t peer_address() const { return peer_; }

  // The receive thread's body: runs until the session ends, then reports the
  // end to the application and leaves the session list.
  void receive_loop(const ReceiveTiming& timing = {});

  // Asks the receive loop to end and wakes it; returns at once.
  void stop();
  // Waits until the receive loop has closed the connection (-1: no limit).
  bool wait_exit(int timeout_ms);
  bool on_receive_thread() const;
  // True once the connection is closed, while the end is still being reported.
  bool closed() const { return closed_.load(); }

  // One request: send, then wait as asked. 500 when no reply came in time,
  // when sending failed, or when called on this session's own receive thread
  // (that thread would have to deliver the reply it waits for).
  int request(const ClientRequest& req);

  // Registers outputs and a search type as a waiting request would; for
  // driving the receive path without a request (fuzzing).
  void arm_reply(const ReplySlots& slots, int32_t searchType);

  // The receive thread, kept here until the thread hands itself in for joining.
  void adopt_thread(std::unique_ptr<platform::Thread> thread) { thread_ = std::move(thread); }

  // Import batch, list export, count and playback of this session.
  ClientTransfers& transfers() { return transfers_; }
  // A stream that announces its length up front and follows in pieces
  // (firmware): the header, or one piece when header is null.
  bool send_stream(const protocol::gate::COMM_HEADER_S* header, const uint8_t* data, size_t n);

 private:
  bool receive_message(const ReceiveTiming& timing, uint32_t& lastReceive);
  uint8_t* payload_buffer(size_t length);
  void dispatch(const protocol::gate::COMM_HEADER_S& h, uint8_t* payload, size_t length);
  void finish();

  // Dispatch of the commands with a behaviour of their own.
  void on_logon(uint8_t* payload, size_t length);
  void on_event_push(uint8_t* payload, size_t length);
  void on_search_results(uint8_t* payload, size_t length);
  void on_group_ten(uint8_t* payload, size_t length);
  void on_age_gender_text(const uint8_t* payload, size_t length);
  void on_best_match(uint8_t* payload, size_t length);
  void on_test_report(const uint8_t* payload, size_t length);
  // Copies into one output and wakes the waiting request, as one step.
  void deliver(uint8_t* ReplySlots::*slot, const uint8_t* payload, size_t length,
               size_t capacity = kUnbounded);
  void wake_request_locked();

  // Sends one whole message; messages from different threads never interleave.
  bool send_message(const protocol::gate::COMM_HEADER_S& h, const uint8_t* p1 = nullptr,
                    size_t n1 = 0, const uint8_t* p2 = nullptr, size_t n2 = 0,
                    size_t zeros = 0);
  bool send_answer(uint16_t command, uint16_t result);
  bool send_heartbeat();
  void pause_unless_stopped(int ms);

  const uint32_t peer_;
  std::atomic<int32_t> stop_{0};
  std::atomic<uint32_t> receiveThreadId_{0};
  std::atomic<bool> closed_{false};
  std::unique_ptr<platform::Thread> thread_;

  // The descriptor is closed only by the receive thread, and only while no
  // sender holds sendMutex_; fdMutex_ lets stop() shut it down meanwhile.
  int fd_;
  std::mutex sendMutex_;
  std::mutex fdMutex_;

  // Requests run one at a time: a session has one reply event, one result
  // word and one set of outputs, and replies are matched only by arrival.
  std::mutex requestMutex_;

  // Shared between the receive thread and the waiting request.
  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  bool replySet_ = false;
  bool exited_ = false;
  uint16_t resultWord_ = 0;
  ReplySlots slots_;
  size_t replyLength_ = 0;
  int32_t keptSearchType_ = 0;

  // Owned by the receive thread.
  OMBRIX_LOGON_RECORD logon_{};
  std::unique_ptr<uint8_t[]> smallBuffer_;
  std::unique_ptr<uint8_t[]> bigBuffer_;
  size_t bigCapacity_ = 0;

  ClientTransfers transfers_;
};

}  // namespace ombrix
