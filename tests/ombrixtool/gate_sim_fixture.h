/*
 * Builds gate datasets that span one whole day, kDay, and starts a GateHttpSim on loopback for
 * them. A start error is recorded with ADD_FAILURE and null is returned, so callers ASSERT on the
 * pointer. One StartSim takes a prepared dataset and a host, and the other generates the dataset
 * from record counts and always listens on 127.0.0.1. RequestsOf filters the simulator's recorded
 * requests to one operator, in arrival order.
 */
#pragma once
// A simulated gate on loopback with a small dataset on 2020-08-07.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devsim/gate_http/gate_http_sim.h"

namespace gate_sim {

using namespace devsim::gate_http;

constexpr const char* kDay = "2020-08-07";

inline DatasetOptions Records(int compare, int capture) {
    DatasetOptions options;
    options.compareRecords = compare;
    options.captureRecords = capture;
    options.from = std::string(kDay) + "T00:00:00";
    options.to = std::string(kDay) + "T23:59:59";
    options.seed = 7;
    return options;
}

inline std::unique_ptr<GateHttpSim> StartSim(GateDataset dataset, std::vector<FaultRule> faults = {},
                                             const std::string& host = "127.0.0.1") {
    GateSimConfig config;
    config.host = host;
    config.faults = std::move(faults);
    auto sim = std::make_unique<GateHttpSim>(config, std::move(dataset));
    std::string error;
    if (!sim->Start(&error)) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    return sim;
}

inline std::unique_ptr<GateHttpSim> StartSim(int compare, int capture, std::vector<FaultRule> faults = {}) {
    return StartSim(GateDataset::Generate(Records(compare, capture)), std::move(faults));
}

// The requests of one operator, in arrival order.
inline std::vector<SimRequest> RequestsOf(const GateHttpSim& sim, const std::string& op) {
    std::vector<SimRequest> found;
    for (const SimRequest& request : sim.Requests()) {
        if (request.op == op)
            found.push_back(request);
    }
    return found;
}

}  // namespace gate_sim
