// CVAMultiObj: a live channel that a server feeds into a multicast group
// (IPv4, or IPv6 when the server's address is an IPv6 text).
// The server is asked through the discovery object to feed the channel (and
// kept feeding it in place of keep-alives); the channel listens on the
// group's port for its channel and sub stream and takes only its server's
// datagrams.
#pragma once

#include <cstdint>
#include <string>

#include "Tarvik/VAUdpObj.h"

namespace tarvik {

// The port a channel's group traffic arrives on.
uint16_t MulticastPort(int32_t basePort, int channel, bool subStream);

class CVAMultiObj : public CVAUdpObj {
public:
    CVAMultiObj();
    ~CVAMultiObj() override;

    bool IsKindOf(ObjClass cls) const override { return cls == ObjClass::VAMulti || CVAUdpObj::IsKindOf(cls); }
    int Open(const std::shared_ptr<CVAObj>& self, const ChannelArguments& args) override;

    bool KeepAliveTick(CAppUdpClient& client) override;
    bool AcceptsSender(const ZELMAR::CHIPAddress& sender) override;

protected:
    void StopFeeding() override;

private:
    int m_ipVersion = 4;
    uint32_t m_serverHost = 0;  // IPv4, host order
    std::string m_serverText;   // IPv6: the address as given, for the discovery requests
    bool m_subStream = false;
};

}  // namespace tarvik
