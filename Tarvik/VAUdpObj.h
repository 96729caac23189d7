// CVAUdpObj: a live channel whose packets come over UDP. The server learns
// the client's port from the open datagram and answers there; the stream is
// kept alive by the connection's keep-alives. Channels that the centre server
// opens for its devices set the centre-server flag and get the ordered
// handling (resend requests, paced play-out); every other channel assembles
// its frames exactly as over TCP.
#pragma once

#include <atomic>

#include "Tarvik/UdpReorder.h"
#include "Tarvik/VAObj.h"
#include "Tarvik/transport/UdpStreamOwner.h"

namespace tarvik {

class CAppUdpClient;

class CVAUdpObj : public CVAObj, public UdpStreamOwner {
public:
    CVAUdpObj();
    ~CVAUdpObj() override;

    bool IsKindOf(ObjClass cls) const override { return cls == ObjClass::VAUdp || CVAObj::IsKindOf(cls); }
    int Open(const std::shared_ptr<CVAObj>& self, const ChannelArguments& args) override;
    void CloseChannel() override;
    int OnMediaPacket(const uint8_t* packet, int total) override;

    bool KeepAliveTick(CAppUdpClient& client) override;
    bool AcceptsSender(const ZELMAR::CHIPAddress& sender) override;
    void PlayOutTurn() override;

    // The UDP half of a centre server's channel: the session is made with
    // the port the device is to send to, which *localPort receives; the
    // device's answer fills the rest. 0, or SNET_RET_SEND_FAILED.
    int OpenCentre(const std::shared_ptr<CVAObj>& self, const ChannelArguments& args, uint16_t* localPort);

    // Set by the centre server when it creates the object.
    void SetCentreFlag(bool on) { m_centre.store(on ? 1 : 0); }
    bool CentreFlag() const { return m_centre.load() != 0; }

protected:
    CAppUdpClient* UdpClient();
    // A new UDP connection linked with this object, with one reference for
    // the caller; null when it could not be made.
    CAppUdpClient* CreateUdpConnection(const std::shared_ptr<CVAObj>& self, int ipVersion);
    // What a multicast channel adds to the close; nothing here.
    virtual void StopFeeding() {}

private:
    void SendResendRequest(int32_t frameNo, int32_t pieceIndex);
    void SendCloseDatagram(CAppUdpClient& client);

    std::atomic<uint8_t> m_centre{0};
    UdpReorder m_reorder;
    // The credentials as given, for the closing datagram.
    char m_user[kCredentialField] = {};
    char m_password[kCredentialField] = {};
};

}  // namespace tarvik
