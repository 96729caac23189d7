// Many light centre-mode devices driven by one thread: each connects from an
// address of its own in 127.1.0.0/16, registers (command 14 with its
// credentials) and then stays connected and silent, as a device does between
// services. Only registration is spoken; a device never serves anything, so
// the figures measure what idle devices cost the centre.
#pragma once

#include <cstdint>

namespace bench_centre {

struct FleetResult {
    int acknowledged = 0;  // registrations the centre answered
    int failed = 0;        // devices that could not connect or register
    int dropped = 0;       // acknowledged devices whose connection the centre closed
};

class CentreDeviceFleet {
public:
    // inFlight: registrations under way at once, so that a burst of devices
    // never overflows the centre's accept queue (a dropped connect attempt is
    // only retried after a second, which would be measured as the centre's).
    CentreDeviceFleet(uint16_t centrePort, int count, int inFlight = 256);
    CentreDeviceFleet(const CentreDeviceFleet&) = delete;
    CentreDeviceFleet& operator=(const CentreDeviceFleet&) = delete;

    // Registers every device, then holds the connections until `quitFd`
    // becomes readable (or hangs up). Devices that had not registered within
    // `registerTimeoutMs` count as failed.
    FleetResult Run(int quitFd, int registerTimeoutMs);

    // The source address (host order) of device `index`.
    static uint32_t SourceOf(int index);
    static int32_t DeviceIdOf(int index) { return 100000 + index; }

private:
    const uint16_t m_port;
    const int m_count;
    const int m_inFlight;
};

}  // namespace bench_centre
