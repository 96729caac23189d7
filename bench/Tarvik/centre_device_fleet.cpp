/*
 * A single thread drives a fleet of nonblocking TCP connections through one epoll loop, starting
 * at most inFlight devices at a time. Each device binds its own source address, connects, sends
 * its registration and waits for a full header reply with the same command. Its state in Device
 * moves from waiting to connecting, sending, awaitingAck and registered, or to gone on failure or
 * close. Epoll data carries the device index, or kQuitSlot for the quit descriptor. A deadline
 * bounds registration; after it the loop waits without timeout for quit or hangups, while
 * FleetResult accumulates the counts.
 */
#include "centre_device_fleet.h"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "devsim/video/centre_device.h"
#include "devsim/video/wire_message.h"
#include "platform/address.h"
#include "platform/socket.h"
#include "protocol/comm_head.h"

namespace bench_centre {

namespace {

// Used both to build each registration and to check the command of its acknowledgement.
constexpr int32_t kRegisterCommand = 14;
// Epoll tag for the quit descriptor; device indexes come from an int count and never reach this
// value.
constexpr uint32_t kQuitSlot = UINT32_MAX;

enum class Stage { waiting, connecting, sending, awaitingAck, registered, gone };

// out holds the registration and sent is how much of it has gone; ack collects the reply header,
// and got is how many bytes of it have arrived.
struct Device {
    int fd = -1;
    Stage stage = Stage::waiting;
    std::vector<uint8_t> out;
    size_t sent = 0;
    uint8_t ack[protocol::COMM_HEAD_SIZE] = {};
    size_t got = 0;
};

std::vector<uint8_t> RegistrationOf(int index)
{
    devsim::video::CentreDeviceConfig config;
    config.device_id = CentreDeviceFleet::DeviceIdOf(index);
    return devsim::video::encode_wire_message(
        devsim::video::make_wire_message(kRegisterCommand, devsim::video::centre_registration(config)));
}

class FleetLoop {
public:
    // Every device starts in the waiting stage with no socket.
    FleetLoop(uint16_t port, int count, int inFlight) : m_port(port), m_inFlight(inFlight), m_devices(count) {}
    // Also closes the connections of devices still held when Run returns.
    ~FleetLoop()
    {
        for (Device& d : m_devices)
            if (d.fd >= 0)
                ::close(d.fd);
        if (m_epoll >= 0)
            ::close(m_epoll);
    }

    FleetResult Run(int quitFd, int registerTimeoutMs)
    {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        // If the loop cannot be set up, every device counts as failed and none is started.
        if (m_epoll < 0 || !Watch(quitFd, kQuitSlot, EPOLLIN, EPOLL_CTL_ADD)) {
            m_result.failed = static_cast<int>(m_devices.size());
            return m_result;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(registerTimeoutMs);
        size_t next = 0;
        bool registering = true;
        epoll_event events[256];
        for (;;) {
            // Tops up to inFlight; m_active falls on each acknowledgement or failure, which lets
            // the next devices start.
            while (next < m_devices.size() && m_active < m_inFlight)
                Start(next++);
            int timeout = -1;
            // Registration ends once every device has been started and none is still active; the
            // timeout then stays -1.
            if (registering && next == m_devices.size() && m_active == 0)
                registering = false;
            if (registering) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
                // Past the deadline, unfinished devices are failed, and continue recomputes the
                // wait without a deadline.
                if (left <= 0) {
                    GiveUpRegistering(next);
                    registering = false;
                    continue;
                }
                timeout = static_cast<int>(left);
            }
            const int n = ::epoll_wait(m_epoll, events, 256, timeout);
            // EINTR simply waits again; any other error ends the loop with the counts so far.
            if (n < 0 && errno != EINTR)
                break;
            for (int i = 0; i < n; ++i) {
                // Quit returns at once, leaving any later events in the batch unprocessed.
                if (events[i].data.u32 == kQuitSlot)
                    return m_result;
                Step(events[i].data.u32, events[i].events);
            }
        }
        return m_result;
    }

private:
    bool Watch(int fd, uint32_t slot, uint32_t events, int op)
    {
        epoll_event e{};
        e.events = events;
        e.data.u32 = slot;
        return ::epoll_ctl(m_epoll, op, fd, &e) == 0;
    }

    // The device counts as active before any step can fail, so the decrement in Fail balances it.
    void Start(size_t index)
    {
        Device& d = m_devices[index];
        ++m_active;
        d.fd = platform::make_socket(AF_INET, SOCK_STREAM);
        const platform::Endpoint from = platform::make_endpoint_v4(CentreDeviceFleet::SourceOf(static_cast<int>(index)), 0);
        const platform::Endpoint to = platform::make_endpoint_v4(INADDR_LOOPBACK, m_port);
        // A nonblocking connect normally reports EINPROGRESS, and its completion arrives as
        // EPOLLOUT.
        if (d.fd < 0 || !platform::set_nonblocking(d.fd, true) || ::bind(d.fd, from.get(), from.length) != 0 ||
            (::connect(d.fd, to.get(), to.length) != 0 && errno != EINPROGRESS) ||
            !Watch(d.fd, static_cast<uint32_t>(index), EPOLLOUT, EPOLL_CTL_ADD)) {
            Fail(d);
            return;
        }
        d.stage = Stage::connecting;
    }

    // Events for devices that are waiting or gone are ignored.
    void Step(uint32_t index, uint32_t events)
    {
        Device& d = m_devices[index];
        switch (d.stage) {
        case Stage::connecting:
            // Reads the pending connect result; nonzero means the connection was refused or
            // failed.
            if (platform::socket_error(d.fd) != 0)
                return Fail(d);
            d.out = RegistrationOf(static_cast<int>(index));
            d.stage = Stage::sending;
            [[fallthrough]];
        case Stage::sending:
            return Send(d, index);
        case Stage::awaitingAck:
        case Stage::registered:
            return Receive(d, events);
        default:
            return;
        }
    }

    void Send(Device& d, uint32_t index)
    {
        while (d.sent < d.out.size()) {
            const ssize_t n = platform::send_some(d.fd, d.out.data() + d.sent, d.out.size() - d.sent);
            // The stage stays sending and EPOLLOUT stays watched, so the next writable event
            // resumes here.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;  // the rest once there is room
            if (n <= 0)
                return Fail(d);
            d.sent += static_cast<size_t>(n);
        }
        // Releases the registration buffer once it has been sent in full.
        d.out = {};
        d.stage = Stage::awaitingAck;
        // Switches to read interest; EPOLLRDHUP lets a close by the centre be seen.
        if (!Watch(d.fd, index, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_MOD))
            Fail(d);
    }

    void Receive(Device& d, uint32_t events)
    {
        uint8_t scrap[512];
        for (;;) {
            // While awaiting the ack, it reads only into the rest of the header, never past it;
            // once registered, any bytes go to scrap and are ignored.
            uint8_t* into = d.stage == Stage::awaitingAck ? d.ack + d.got : scrap;
            const size_t room = d.stage == Stage::awaitingAck ? sizeof d.ack - d.got : sizeof scrap;
            const ssize_t n = platform::recv_some(d.fd, into, room);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Drained with a hangup flag set, so the connection has ended and is handled
                // below.
                if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))
                    break;  // no more will come
                return;
            }
            if (n <= 0)
                break;
            if (d.stage != Stage::awaitingAck)
                continue;  // an idle device has nothing to answer
            d.got += static_cast<size_t>(n);
            // A partial header waits for more; for example, 10 of the bytes so far means another
            // read.
            if (d.got < sizeof d.ack)
                continue;
            const protocol::COMM_HEAD head = protocol::decode_comm_head(d.ack);
            if (head.command != kRegisterCommand)
                return Fail(d);
            d.stage = Stage::registered;
            ++m_result.acknowledged;
            // A registered device stops counting as active, so another one can start.
            --m_active;
        }
        // A connection that ends after its ack counts as dropped; one that ends before it counts
        // as failed.
        if (d.stage == Stage::registered) {
            ++m_result.dropped;
            Close(d);
        } else {
            Fail(d);
        }
    }

    // Started devices still under way are failed, which lowers m_active; devices never started are
    // only counted, since they never raised it.
    void GiveUpRegistering(size_t started)
    {
        for (size_t i = 0; i < started; ++i)
            if (m_devices[i].stage != Stage::registered && m_devices[i].stage != Stage::gone)
                Fail(m_devices[i]);
        for (size_t i = started; i < m_devices.size(); ++i)
            ++m_result.failed;
    }

    void Fail(Device& d)
    {
        ++m_result.failed;
        --m_active;
        Close(d);
    }

    // Removes the socket from epoll before closing it, and marks the device gone so later events
    // are ignored.
    void Close(Device& d)
    {
        if (d.fd >= 0) {
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, d.fd, nullptr);
            ::close(d.fd);
        }
        d.fd = -1;
        d.stage = Stage::gone;
    }

    const uint16_t m_port;
    const int m_inFlight;
    std::vector<Device> m_devices;
    int m_epoll = -1;
    int m_active = 0;
    FleetResult m_result;
};

}  // namespace

CentreDeviceFleet::CentreDeviceFleet(uint16_t centrePort, int count, int inFlight)
    : m_port(centrePort), m_count(count), m_inFlight(inFlight)
{
}

uint32_t CentreDeviceFleet::SourceOf(int index)
{
    // 127.1.x.y with y in 1..250: no address ends in 0 or 255.
    return 0x7F010000u + static_cast<uint32_t>(index / 250) * 256u + 1u + static_cast<uint32_t>(index % 250);
}

// Each call builds a fresh loop, and all of its sockets close when that loop is destroyed on
// return.
FleetResult CentreDeviceFleet::Run(int quitFd, int registerTimeoutMs)
{
    FleetLoop loop(m_port, m_count, m_inFlight);
    return loop.Run(quitFd, registerTimeoutMs);
}

}  // namespace bench_centre
