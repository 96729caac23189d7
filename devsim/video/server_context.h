// What every connection of one simulated server shares.
#pragma once

#include <functional>
#include <string>

#include "devsim/video/parameter_store.h"
#include "devsim/video/server_journal.h"
#include "devsim/video/video_config.h"
#include "platform/event.h"

namespace devsim::video {

// Receives one line per notable event (connection, logon, refusal); runs on
// the connection threads. Empty: say nothing.
using ServerLog = std::function<void(const std::string&)>;

struct ServerContext {
    const VideoServerConfig& config;
    ParameterStore& parameters;
    ServerJournal& journal;
    const platform::StopSignal& stop;
    const ServerLog& log;

    void say(const std::string& line) const {
        if (log) log(line);
    }
};

}  // namespace devsim::video
