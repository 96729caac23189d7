#pragma once

#include <cstdint>
#include <string>

struct sockaddr;

namespace ZELMAR {

// An IPv4 or IPv6 endpoint. IPv4 is held numerically (host byte order), IPv6
// as its literal text, because that text is what the connection tables are
// keyed by and what is handed to the resolver when sending.
class CHIPAddress {
public:
    static constexpr size_t kTextSize = 64;

    CHIPAddress();
    // A host text with a colon is an IPv6 literal; anything else is read as a
    // dotted IPv4 literal (an unreadable one yields 255.255.255.255, as the
    // classic conversion does).
    CHIPAddress(const char* hostText, uint16_t port);
    CHIPAddress(uint32_t ipv4HostOrder, uint16_t port);
    // The peer of an accepted connection or a received datagram.
    static CHIPAddress FromSockaddr(const sockaddr* address);
    CHIPAddress(const CHIPAddress&) = default;
    CHIPAddress& operator=(const CHIPAddress&) = default;
    virtual ~CHIPAddress() = default;

    // "a.b.c.d:port" or "host:port"; the key of the connection tables.
    std::string ToString() const;
    std::string HostToString() const;
    std::string HostText() const { return m_hostText; }
    std::string PortText() const { return m_portText; }
    bool IsMulticast() const;

    uint32_t GetIPv4() const { return m_ipv4; }
    uint16_t GetPort() const { return m_port; }
    int GetFamily() const { return m_family; }
    int32_t GetReserved() const { return m_reserved; }

private:
    uint32_t m_ipv4 = 0;
    uint16_t m_port = 0;
    int32_t m_reserved = -1;
    char m_hostText[kTextSize] = {};
    char m_portText[kTextSize] = {};
    int32_t m_family = 4;
};

}  // namespace ZELMAR
