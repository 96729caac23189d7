/*
 * Builds and prints endpoints: IPv4 peers are kept as a host-order number and printed through the
 * platform formatter, IPv6 peers as their literal host and port texts, with m_family choosing the
 * path.
 */
#include "Tarvik/zelmar/CHIPAddress.h"

#include <cstdio>
#include <cstring>

#include "platform/address.h"

namespace ZELMAR {

namespace {

void CopyText(char (&dst)[CHIPAddress::kTextSize], const char* src)
{
    // A null source becomes empty text; longer text is cut to fit.
    std::snprintf(dst, sizeof dst, "%s", src ? src : "");
}

}  // namespace

CHIPAddress::CHIPAddress() = default;

CHIPAddress::CHIPAddress(const char* hostText, uint16_t port) : m_port(port)
{
    if (hostText && std::strchr(hostText, ':')) {
        CopyText(m_hostText, hostText);
        std::snprintf(m_portText, sizeof m_portText, "%u", unsigned{port});
        m_family = 6;
        return;
    }
    // A null or unparsable IPv4 text leaves all-ones.
    if (!hostText || !platform::parse_ipv4(hostText, &m_ipv4))
        m_ipv4 = 0xFFFFFFFFu;
    m_family = 4;
}

// The family stays at its default of 4.
CHIPAddress::CHIPAddress(uint32_t ipv4HostOrder, uint16_t port) : m_ipv4(ipv4HostOrder), m_port(port) {}

CHIPAddress CHIPAddress::FromSockaddr(const sockaddr* address)
{
    return CHIPAddress(platform::format_host(address).c_str(), platform::address_port(address));
}

std::string CHIPAddress::ToString() const
{
    if (m_family == 4)
        return platform::format_ipv4(m_ipv4) + ":" + std::to_string(m_port);
    if (m_family == 6)
        return std::string(m_hostText) + ":" + m_portText;
    return {};
}

std::string CHIPAddress::HostToString() const
{
    if (m_family == 4)
        return platform::format_ipv4(m_ipv4);
    if (m_family == 6)
        return m_hostText;
    return {};
}

bool CHIPAddress::IsMulticast() const
{
    if (m_family == 4)
        return (m_ipv4 >> 28) == 0xE;
    if (m_family == 6)
        return (m_hostText[0] == 'F' && m_hostText[1] == 'F') || (m_hostText[0] == 'f' && m_hostText[1] == 'f');
    return false;
}

}  // namespace ZELMAR
