// A simulated video server in centre mode: instead of listening, it connects
// to the centre, registers on that main connection (command 14, its
// credentials scrambled with either key), and when the centre asks for a
// service it opens a connection back, names itself in its first message and
// then serves that connection as the listening server serves the same kind.
// A test can make it refuse a service or leave it unanswered, and can take
// it offline at any moment.
//
// Live channels stream what server.live says; record searches and record
// files serve the recordings of server.recording_stream.
//
// Typical test use:
//   devsim::video::CentreDeviceConfig config;
//   config.centre_port = port;
//   devsim::video::CentreDevice device(config);
//   device.connect();                 // registration sent
//   device.wait_acknowledged(5000);
//   ... SNET_CS_LogonServer(config.device_id, ...) ...
//   device.go_offline();
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devsim/video/parameter_store.h"
#include "devsim/video/server_context.h"
#include "devsim/video/server_journal.h"
#include "devsim/video/video_config.h"
#include "devsim/video/wire_message.h"
#include "platform/event.h"

namespace devsim::video {

class ServerConnection;

// Size of the registration up to the data the centre hands on untouched.
inline constexpr std::size_t CENTRE_REGISTRATION_SIZE = 548;
inline constexpr std::size_t CENTRE_TALK_BLOCK_SIZE = 152;

enum class CentreKey { older, newer };

// What the device does when the centre asks for a service.
enum class CentreAnswer {
    serve,   // connects back and serves
    refuse,  // connects back with a non-zero result and nothing more
    ignore,  // never connects back
};

struct CentreDeviceConfig {
    std::string centre_address = "127.0.0.1";
    std::uint16_t centre_port = 0;
    // Where the device's connections come from (empty: the system's choice),
    // so many devices can come from distinct loopback addresses.
    std::string source_address;

    std::int32_t device_id = 7001;
    std::int32_t param3 = 0;
    std::string user_name = "admin";
    std::string password = "admin";
    std::string logon_text = "centre device";
    CentreKey key = CentreKey::older;
    // Data after the fixed part, handed to the centre's user check.
    std::vector<std::uint8_t> extra;
    // Cut the registration to this many bytes (0: send it whole).
    std::size_t truncate_to = 0;

    // The talk block of the registration: audio type at 132, the values at
    // 136 to 148 (136 the broadcast audio format).
    std::int32_t audio_type = 1;
    std::int32_t audio_format = 1;

    CentreAnswer logon = CentreAnswer::serve;
    CentreAnswer talk = CentreAnswer::serve;
    CentreAnswer broadcast = CentreAnswer::serve;
    // Live channels stream server.live, over the back-connection (TCP) or
    // as datagrams to the port the centre named (UDP).
    CentreAnswer live = CentreAnswer::serve;
    // Record searches and record files serve server.recording_stream as the
    // listening server's record connections do.
    CentreAnswer rec_search = CentreAnswer::serve;
    CentreAnswer rec_file = CentreAnswer::serve;

    // Identity and parameters as the listening server has them; the block's
    // identifier is device_id.
    VideoServerConfig server;
};

// The registration (the body of command 14) that a device of this
// configuration sends; for callers that drive many devices' sockets themselves.
std::vector<std::uint8_t> centre_registration(const CentreDeviceConfig& config);

class CentreDevice {
public:
    explicit CentreDevice(CentreDeviceConfig config);
    ~CentreDevice();  // stop()
    CentreDevice(const CentreDevice&) = delete;
    CentreDevice& operator=(const CentreDevice&) = delete;

    // Connects to the centre and sends the registration; false when the
    // connection could not be made or the registration not sent.
    bool connect();
    // Until the centre sent the registration back as its acknowledgement.
    bool wait_acknowledged(int timeout_ms);
    // Until the centre closed the main connection.
    bool wait_dropped(int timeout_ms);
    // Every connection of the device goes at once, as when it loses power.
    void go_offline();
    // go_offline() and joins every thread.
    void stop();

    const CentreDeviceConfig& config() const { return config_; }
    ParameterStore& parameters() { return parameters_; }
    // The main connection's messages come journaled under type -1, those of
    // the back-connections under the command that asked for them.
    ServerJournal& journal() { return journal_; }
    // Messages the centre sent with this command on the main connection.
    std::size_t requests(std::int32_t command) const;
    // An event pushed on every served logon back-connection; how many took it.
    std::size_t push(std::int32_t command, const std::vector<std::uint8_t>& payload);

    // The registration as this device sends it.
    std::vector<std::uint8_t> registration() const;

private:
    void serve_main(ServerConnection& main);
    void answer(std::int32_t command, const WireMessage& request);
    std::shared_ptr<ServerConnection> open_connection();

    const CentreDeviceConfig config_;
    ParameterStore parameters_;
    ServerJournal journal_;
    ServerLog log_;
    platform::StopSignal stop_;
    const ServerContext context_;

    platform::Event acknowledged_{platform::Event::Reset::manual};
    platform::Event dropped_{platform::Event::Reset::manual};
    mutable std::mutex mutex_;  // the fields below
    std::list<std::shared_ptr<ServerConnection>> connections_;
    std::vector<std::int32_t> requests_;
    int next_id_ = 1;
};

}  // namespace devsim::video
