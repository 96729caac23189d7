/*
 * Owns one UDP socket that is guarded by m_lock. Init creates the lock and must come first; Create
 * then opens and binds the socket, and Close followed by ClearInit allows a fresh Init.
 * ReceiveDrain, run by the receive thread, queues datagrams as pooled records, and PopReceived
 * hands them out one at a time with ownership. Sends go to one address, or to every destination
 * added with AddDestination, and group memberships are recorded per IP version so that duplicates
 * are refused and Close can forget them.
 */
#include "Tarvik/zelmar/CHSimpleUdpTransmitter.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Tarvik/zelmar/CHMutexAutoLock.h"
#include "Tarvik/zelmar/ErrorCodes.h"
#include "platform/address.h"
#include "platform/clock.h"
#include "platform/debug_log.h"
#include "platform/multicast.h"
#include "platform/socket.h"

namespace ZELMAR {

namespace {

void DebugText(const char* text) { platform::debug_output(platform::DebugSource::Tarvik, text); }

// The numeric socket address of a destination or group for this IP version.
bool ToEndpoint(int ipVersion, const CHIPAddress& address, platform::Endpoint* out)
{
    // IPv4 endpoints are built directly from the number; IPv6 goes through the host text, and a
    // failed parse returns false so the caller can report it.
    if (ipVersion == 4) {
        *out = platform::make_endpoint_v4(address.GetIPv4(), address.GetPort());
        return true;
    }
    const std::string host = address.HostText();
    return platform::parse_endpoint(host.c_str(), address.GetPort(), out, false, AF_INET6);
}

}  // namespace

CHSimpleUdpTransmitter::CHSimpleUdpTransmitter(int ipVersion, CHPool<CHUdpRecord>* recordPool)
    : m_ipVersion(ipVersion == 6 ? 6 : 4), m_recordPool(recordPool)
{
}

CHSimpleUdpTransmitter::~CHSimpleUdpTransmitter()
{
    Close();
    // Runs after Close because Close returns early when Init never created the lock; the loop then
    // frees any records left in the queue.
    ClearGroups();
    for (CHUdpRecord* record : m_received)
        delete record;
}

int CHSimpleUdpTransmitter::Init(bool lockCS)
{
    // A second Init is refused until ClearInit; CreateOrChangeKind keeps an existing lock and only
    // changes its kind.
    if (IsInitialised())
        return ERR_TRANSMITTER_INIT;
    if (m_lock.CreateOrChangeKind(lockCS) != 0)
        return ERR_LOCK_CREATE;
    m_initialised.store(true, std::memory_order_release);
    return 0;
}

void CHSimpleUdpTransmitter::ClearInit() { m_initialised.store(false, std::memory_order_release); }

int CHSimpleUdpTransmitter::Create(const CHUdpTransParams* params)
{
    if (!IsInitialised())
        return ERR_TRANSMITTER_NOT_INIT;
    CHMutexAutoLock guard(&m_lock);
    guard.Lock();
    if (IsOpen())
        return ERR_TRANSMITTER_OPEN;
    // With null params, default-constructed settings are used.
    const CHUdpTransParams settings = params ? *params : CHUdpTransParams();
    m_boundAddress = settings.localAddress;
    m_port = settings.localPort;
    m_raw = settings.raw != 0;
    if (int rc = CreateSocket(settings))
        return rc;
    // Destinations from an earlier open do not carry over.
    m_destinations.RemoveAll();
    m_open.store(true, std::memory_order_release);
    return 0;
}

int CHSimpleUdpTransmitter::CreateSocket(const CHUdpTransParams& settings)
{
    const int family = m_ipVersion == 6 ? AF_INET6 : AF_INET;
    // On every early return below, the descriptor stays with this local wrapper; only release() at
    // the end hands it to m_socket.
    platform::Socket socket(platform::make_socket(family, m_raw ? SOCK_RAW : SOCK_DGRAM));
    if (!socket) {
        DebugText("QZDebug CHSimpleUdpTransmitter::Create socket Failed");
        return ERR_ADDRINFO;
    }
    const int fd = socket.fd();
    // Our own group traffic is not for us over IPv6.
    if (m_ipVersion == 6)
        platform::set_multicast_loop(fd, family, false);
    if (!platform::set_receive_buffer(fd, settings.receiveBufferSize))
        return ERR_UDP_RCVBUF;
    if (!platform::set_send_buffer(fd, settings.sendBufferSize))
        return ERR_UDP_SNDBUF;
    // The broadcast option is set only for IPv4 sockets.
    if (settings.broadcast && m_ipVersion == 4) {
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    if (settings.reuseAddress)
        platform::set_reuse_address(fd, true);
    // IPv6 always binds to the any-address; IPv4 binds to the configured local address.
    const platform::Endpoint local = m_ipVersion == 6 ? platform::make_endpoint_v6(in6addr_any, m_port)
                                                      : platform::make_endpoint_v4(m_boundAddress, m_port);
    if (::bind(fd, local.get(), local.length) != 0)
        return ERR_UDP_BIND;
    // With port 0 the system picks a port, and getsockname reads it back, so m_port reports the
    // port actually bound.
    if (m_port == 0) {
        platform::Endpoint bound;
        bound.length = sizeof bound.storage;
        if (::getsockname(fd, bound.get(), &bound.length) != 0)
            return ERR_UDP_BIND;
        m_port = bound.port();
    }
    // A failed TTL setting does not fail Create; the result is only recorded.
    m_ttlSet = platform::set_multicast_ttl(fd, family, settings.multicastTtl);
    m_socket.store(socket.release(), std::memory_order_release);
    return 0;
}

void CHSimpleUdpTransmitter::CloseSocket()
{
    // The exchange makes only one caller close a given descriptor.
    int fd = m_socket.exchange(-1, std::memory_order_acq_rel);
    if (fd >= 0)
        ::close(fd);
}

void CHSimpleUdpTransmitter::ReturnRecord(CHUdpRecord* record)
{
    // With no pool, or a pool that refuses records because it is uncreated, the record is freed
    // here.
    if (!m_recordPool || m_recordPool->Put(record) != 0)
        delete record;
}

void CHSimpleUdpTransmitter::ClearGroups()
{
    for (POSITION pos = m_groups6.GetStartPosition(); pos;) {
        const char* key = nullptr;
        const char* text = nullptr;
        m_groups6.GetNextAssoc(pos, key, text);
        // IPv6 values are the strdup copies made in JoinGroup, so they are released with free
        // before the map is emptied.
        std::free(const_cast<char*>(text));
    }
    m_groups6.RemoveAll();
    m_groups4.RemoveAll();
}

void CHSimpleUdpTransmitter::Close()
{
    // Before Init there is no lock and nothing was opened.
    if (!m_lock.IsCreated())
        return;
    CHMutexAutoLock guard(&m_lock);
    guard.Lock();
    CloseSocket();
    m_destinations.RemoveAll();
    // Memberships went with the socket; a new socket must be able to join again.
    ClearGroups();
    // Records nobody popped go back to the pool so that a later open reuses them.
    while (!m_received.empty()) {
        ReturnRecord(m_received.front());
        m_received.pop_front();
    }
    m_open.store(false, std::memory_order_release);
}

int CHSimpleUdpTransmitter::ReceiveDrain()
{
    if (!IsInitialised())
        return ERR_TRANSMITTER_NOT_INIT;
    if (!IsOpen())
        return ERR_TRANSMITTER_CLOSED;
    using Clock = std::chrono::steady_clock;
    // Captured once; the check under the lock below ends the drain if Close ran during the wait or
    // another socket took its place.
    const int fd = GetSocket();
    Clock::time_point deadline{};
    bool gotAny = false;
    int pastDeadline = 0;
    int wait = kDrainWaitMs;
    for (;;) {
        // The wait runs without the lock, so senders are never held up by an
        // idle receiver.
        int ready = platform::wait_readable(fd, wait);
        if (ready < 0)
            return ERR_UDP_SELECT;
        // A timeout ends the drain with 0: on the first round that means an idle period of
        // kDrainWaitMs, and later no datagram within the time left.
        if (ready == 0)
            return 0;
        {
            CHMutexAutoLock guard(&m_lock);
            guard.Lock();
            if (!IsOpen() || GetSocket() != fd)
                return ERR_TRANSMITTER_CLOSED;
            CHUdpRecord* record = m_recordPool ? m_recordPool->Get() : nullptr;
            if (!record)
                record = new (std::nothrow) CHUdpRecord;
            if (!record)
                return ERR_NULL_OBJECT;
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            // The record is filled directly; a zero-length datagram is queued with length 0.
            ssize_t got = ::recvfrom(fd, record->data, 65535, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                                     &fromLength);
            if (got >= 0) {
                record->length = static_cast<int32_t>(got);
                record->sender = CHIPAddress::FromSockaddr(reinterpret_cast<const sockaddr*>(&from));
                // Records are stamped with the receive time and queued in arrival order, the order
                // PopReceived returns them.
                record->tick = platform::tick_ms();
                m_received.push_back(record);
            } else {
                // A single failed datagram (say, a port-unreachable report) is skipped.
                if (m_ipVersion == 6 && errno != EAGAIN && errno != EWOULDBLOCK)
                    platform::debug_printf(platform::DebugSource::Tarvik, "QZDebug  %d", errno);
                ReturnRecord(record);
            }
        }
        // Bounded, so a flood cannot keep the thread from its idle hook and
        // from noticing a stop request: past the deadline only what is already
        // queued in the socket is taken, and only so many of those.
        if (!gotAny) {
            gotAny = true;
            // The deadline counts from the first datagram, not from the start of the drain.
            deadline = Clock::now() + std::chrono::milliseconds(kDrainWaitMs);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left > 0) {
            wait = static_cast<int>(left);
        } else {
            // Past the deadline every wait is 0, and each datagram taken adds one to pastDeadline;
            // the first round past it makes the count 1, and once it exceeds kMaxPastDeadline the
            // drain returns 0.
            if (++pastDeadline > kMaxPastDeadline)
                return 0;
            wait = 0;
        }
    }
}

CHUdpRecord* CHSimpleUdpTransmitter::PopReceived()
{
    if (!IsInitialised())
        return nullptr;
    CHMutexAutoLock guard(&m_lock);
    guard.Lock();
    if (!IsOpen() || m_received.empty())
        return nullptr;
    // The caller now owns the record and decides whether it goes back to the pool or is freed.
    CHUdpRecord* record = m_received.front();
    m_received.pop_front();
    return record;
}

// Takes no lock of its own; each caller holds m_lock. Only an address that cannot be converted
// fails, and it returns ERR_TRANSMITTER_CLOSED after logging failureText.
int CHSimpleUdpTransmitter::SendTo(const CHIPAddress& address, const void* data, size_t length, const char* failureText)
{
    platform::Endpoint target;
    if (!ToEndpoint(m_ipVersion, address, &target)) {
        DebugText(failureText);
        return ERR_TRANSMITTER_CLOSED;
    }
    // Datagram sends are fire and forget: a lost one is no error here.
    ::sendto(GetSocket(), data, length, MSG_NOSIGNAL, target.get(), target.length);
    return 0;
}

int CHSimpleUdpTransmitter::SendRawData(const void* data, size_t length)
{
    // An empty send returns 0 before any check, even on an uninitialised transmitter.
    if (length == 0)
        return 0;
    if (!data)
        return ERR_NULL_OBJECT;
    if (!IsInitialised())
        return ERR_TRANSMITTER_NOT_INIT;
    CHMutexAutoLock guard(&m_lock);
    guard.Lock();
    if (!IsOpen())
        return ERR_TRANSMITTER_CLOSED;
    if (length > kMaxDatagram)
        return ERR_UDP_TOO_LONG;
    // With no destinations this sends nothing and returns 0. The first address that fails to
    // convert stops the loop; destinations already sent to keep their datagram.
    for (POSITION pos = m_destinations.GetStartPosition(); pos;) {
        std::string key;
        CHIPAddress destination;
        m_destinations.GetNextAssoc(pos, key, destination);
        if (int rc = SendTo(destination, data, length, "QZDebug CHSimpleUdpTransmitter::SendRawData getaddrinfo failed "))
            return rc;
    }
    return 0;
}

int CHSimpleUdpTransmitter::SendHeaderTo(const CHIPAddress& address, const void* data)
{
    if (!data)
        return ERR_NULL_OBJECT;
    if (!IsInitialised())
        return ERR_TRANSMITTER_NOT_INIT;
    CHMutexAutoLock guard(&m_lock);
    guard.Lock();
    if (!IsOpen())
        return ERR_TRANSMITTER_CLOSED;
    // Always sends exactly 28 bytes from data, so the caller's buffer must hold at least that
    // many.
    return SendTo(address, data, 28, "QZDebug CHSimpleUdpTransmitter::SendRawData6 getaddrinfo failed ");
}

int CHSimpleUdpTransmitter::AddDestination(const CHIPAddress& address)
{
    if (!IsInitialised())
        return ERR_TRANSMITTER_NOT_INIT;
    CHMutexAutoLock guard(&m_lock);
    guard.Lock();
    if (!IsOpen())
        return ERR_TRANSMITTER_CLOSED;
    // Destinations are keyed by their text form, so the same address added twice returns
    // ERR_DUPLICATE.
    const std::string key = address.ToString();
    CHIPAddress existing;
    if (m_destinations.Lookup(key.c_str(), existing))
        return ERR_DUPLICATE;
    m_destinations[key.c_str()] = address;
    return 0;
}

void CHSimpleUdpTransmitter::ClearDestinations()
{
    CHMutexAutoLock guard(&m_lock);
    guard.Lock();
    m_destinations.RemoveAll();
}

int CHSimpleUdpTransmitter::JoinGroup(const CHIPAddress& group)
{
    if (!IsInitialised())
        return ERR_TRANSMITTER_NOT_INIT;
    CHMutexAutoLock guard(&m_lock);
    guard.Lock();
    if (!IsOpen())
        return ERR_TRANSMITTER_CLOSED;
    if (!group.IsMulticast())
        return ERR_NOT_MULTICAST;
    // IPv4 groups are keyed by the address number; a duplicate is refused before any socket call.
    if (m_ipVersion == 4) {
        uint32_t known = 0;
        if (m_groups4.Lookup(group.GetIPv4(), known))
            return ERR_DUPLICATE;
        if (!platform::join_group_v4(GetSocket(), group.GetIPv4(), m_interfaceAddress))
            return ERR_JOIN;
        m_groups4[group.GetIPv4()] = group.GetIPv4();
        return 0;
    }
    // IPv6 groups are keyed by host text. The scope id comes from the parsed endpoint so the join
    // uses the same interface scope.
    const std::string text = group.HostText();
    const char* known = nullptr;
    if (m_groups6.Lookup(text.c_str(), known))
        return ERR_DUPLICATE;
    platform::Endpoint target;
    if (!ToEndpoint(6, group, &target)) {
        DebugText("QZDebug CHSimpleUdpTransmitter::MulticastMemberShip6 getaddrinfo failed");
        return ERR_JOIN;
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(target.get());
    if (!platform::join_group_v6(GetSocket(), v6->sin6_addr, v6->sin6_scope_id)) {
        DebugText("QZDebug CHSimpleUdpTransmitter::MulticastMemberShip6 WSAJoinLeaf failed");
        return ERR_JOIN;
    }
    // One heap copy serves as both key and value; ClearGroups frees it through the value.
    char* copy = strdup(text.c_str());
    if (!copy)
        return ERR_NO_MEMORY;
    m_groups6[copy] = copy;
    return 0;
}

}  // namespace ZELMAR
