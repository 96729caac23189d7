// Settings of one simulated gate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace devsim::gate {

struct GateDeviceConfig {
    // The SDK listener the gate connects in to.
    std::string sdk_host = "127.0.0.1";
    std::uint16_t sdk_port = 6666;
    std::string source_host;         // local address to connect from; empty: the system's choice
    int connect_timeout_ms = 3000;
    int reconnect_delay_ms = -1;     // >= 0: connect again this long after a session ends
    int heartbeat_ms = 0;            // > 0: send a heartbeat after this long without sending
    bool send_logon = true;          // CMD_LOGON right after connecting

    // What the logon record carries.
    std::string logon_text0 = "GATE-SIM-0001";
    std::string logon_text128 = "sim-1.0";
    std::uint32_t device_id = 1;     // u32 at logon record offset 124

    // Per-request connections, served on a port of the gate's own.
    std::string serve_host = "127.0.0.1";
    std::uint16_t serve_port = 0;    // 0: any free port (see GateDevice::serve_port)
    std::string user_name = "admin";
    std::string password = "admin";

    // Playback streams go to the SDK on this port (sdk_host when empty).
    std::string playback_host;
    std::uint16_t playback_port = 6021;
    std::size_t playback_pieces = 4;       // frames (mode 0) or 3 MiB blocks (mode 1)
    std::size_t playback_frame_size = 4096;

    // Pause between the answer to a connected-in list export and its first
    // part, so the SDK has its output file open when the data comes.
    int export_part_delay_ms = 200;
    std::size_t export_entries_per_message = 100;
    // > 0: list exports send this many generated entries instead of the
    // stored persons, made as they go out (for lists too large to hold).
    std::size_t export_generated_entries = 0;

    // Bound on every read or write of one message.
    int io_timeout_ms = 10000;
};

}  // namespace devsim::gate
