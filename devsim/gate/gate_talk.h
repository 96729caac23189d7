// A gate's intercom: it connects to the SDK's talk listener, sends the
// opening request with its scrambled texts, reads the SDK's answer and then
// echoes every audio frame the SDK sends (or keeps them for the test). One
// reader thread; close() ends and joins it.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/socket.h"
#include "platform/thread.h"
#include "protocol/comm_head.h"

namespace devsim::gate {

struct GateTalkConfig {
    std::string sdk_host = "127.0.0.1";
    std::uint16_t talk_port = 8888;
    std::string source_host;          // local address to connect from; empty: the system's choice
    std::int32_t connection_type = 2; // 2 is talk; anything else the SDK must turn away
    std::array<std::string, 3> texts{"admin", "admin", "gate-talk"};
    bool echo = true;                 // send every audio frame straight back
    int io_timeout_ms = 10000;
};

class GateTalk {
public:
    explicit GateTalk(GateTalkConfig config = {});
    ~GateTalk();  // close()
    GateTalk(const GateTalk&) = delete;
    GateTalk& operator=(const GateTalk&) = delete;

    // Connects and sends the opening request; false when either failed.
    bool open();

    struct Answer {
        protocol::COMM_HEAD head;
        std::vector<std::uint8_t> block;  // the 152 bytes of an accepting answer
    };
    // The SDK's answer to the opening; nothing when none came in time.
    std::optional<Answer> wait_answer(int timeout_ms);
    // The payload of the next audio frame the SDK sent.
    std::optional<std::vector<std::uint8_t>> wait_audio(int timeout_ms);
    // True once the SDK has closed the connection.
    bool wait_closed(int timeout_ms);

    bool send_audio(std::span<const std::uint8_t> audio);
    bool send_raw(std::span<const std::uint8_t> bytes);
    void close();

private:
    void read_loop();
    bool read_frame(protocol::COMM_HEAD* head, std::vector<std::uint8_t>* payload, bool answer);

    const GateTalkConfig config_;
    platform::StopSignal stop_;
    platform::Socket socket_;
    std::mutex send_mutex_;
    platform::Thread reader_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Answer> answer_;
    std::deque<std::vector<std::uint8_t>> audio_;
    bool closed_ = false;
};

// The 112-byte opening request a gate sends first.
std::array<std::uint8_t, 112> make_talk_opening(std::int32_t type, const std::array<std::string, 3>& texts);

}  // namespace devsim::gate
