// Settings of one simulated video server: where it listens, whom it lets in,
// and what its logon reply tells the client about itself.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "devsim/video/live_media.h"
#include "devsim/video/talk_picture_config.h"

namespace devsim::video {

// One channel's media description as the device information block carries it.
struct ChannelMedia {
    std::int32_t video_format = 1;
    std::int32_t height = 576;
    std::int32_t width = 704;
    std::int32_t audio_format = 1;
    std::int32_t audio_channels = 1;
    std::int32_t audio_bits = 16;
    std::int32_t audio_sample_rate = 8000;
};

// What the device information block of the logon reply says. The server name
// is only the starting value: a write of parameter 4 renames the server.
struct DeviceIdentity {
    std::int32_t value0 = 1;
    std::string server_name = "Tarvik simulated server";
    std::int32_t server_id = 1001;
    std::int32_t value136 = 0;
    std::int32_t device_type = 1;
    std::int32_t value144 = 0;
    std::int32_t multicast_group = static_cast<std::int32_t>(0xEAC8C8C8u);  // 234.200.200.200
    std::int32_t multicast_base_port = 6000;
    // Where IPv6 clients of a multicast channel join (block offsets 268..283,
    // which an IPv4 client does not read).
    std::array<std::uint8_t, 16> multicast_group_v6{0xff, 0x16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x60, 0x00};
    std::array<ChannelMedia, 4> channels{};
};

// What live channels carry and how.
struct LiveConfig {
    // Null: a live channel opens and stays quiet.
    std::shared_ptr<const LiveSource> source;
    // Pause after each video frame (0: full speed).
    int frame_interval_ms = 40;
    // Start over at the end of the source instead of falling quiet.
    bool repeat = false;
    LossSwitches switches;
};

struct VideoServerConfig {
    // Loopback only: 127.0.0.0/8, ::1 or "localhost". Port 0 lets the system
    // choose (VideoServer::port() tells which).
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;

    std::string user_name = "admin";
    std::string password = "admin";
    // Refuse (result 2) credentials that came scrambled even when they are
    // right, so the client has to try again in plain text.
    bool refuse_scrambled = false;
    // Never answer a logon's opening request, so the client runs into its time-out.
    bool never_answer_logon = false;
    // Non-zero: answer every logon with this result instead of checking it.
    std::int32_t logon_result = 0;

    // The three parameters of a successful logon reply; param2 is the session
    // value the client sends back with every parameter request.
    std::int32_t logon_param1 = 1;
    std::int32_t session_value = 0x2A17;
    std::int32_t logon_param3 = 0;
    DeviceIdentity device;
    TalkPictureSettings talk_picture;

    LiveConfig live;
    // Also take live channels over UDP, on the TCP port's number.
    bool serve_udp = false;
    // Also feed live channels into multicast groups when a client asks on the
    // discovery group for a channel of the server at this address (host
    // order; one of the host's own interface addresses, where the group is
    // joined and from which the feeds leave). 0: never join or send to a
    // group; only a test inside its own network namespaces sets it.
    std::uint32_t multicast_address = 0;
    // With multicast_address set, the same over IPv6 when this holds the
    // server's own IPv6 address (with the index of the interface it is on);
    // unspecified: IPv4 only.
    in6_addr multicast_address_v6{};
    unsigned multicast_interface_v6 = 0;
    // An H.264 elementary stream that every recording is made of (see
    // record_catalogue.h); empty: the server has no recordings.
    std::string recording_stream;

    // Bound on reading the rest of a message once it has begun, and on each
    // wait for room to send.
    int io_timeout_ms = 10000;
    // A message announcing more payload than this ends its connection, as a
    // real server protects itself from a peer that lies about lengths.
    std::size_t max_payload = 4u << 20;
};

}  // namespace devsim::video
