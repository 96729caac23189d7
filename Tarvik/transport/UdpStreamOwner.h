// What a UDP connection asks of the live object that owns it, beyond the
// dispatch every owner gets: the keep-alive turn, which senders it takes,
// and a turn on every loop for the frames it holds back.
#pragma once

#include "Tarvik/zelmar/CHIPAddress.h"

namespace tarvik {

class CAppUdpClient;

class UdpStreamOwner {
public:
    virtual ~UdpStreamOwner() = default;
    // Every keep-alive interval; false when the stream is dead.
    virtual bool KeepAliveTick(CAppUdpClient& client) = 0;
    // Whether a datagram from this sender belongs to the stream.
    virtual bool AcceptsSender(const ZELMAR::CHIPAddress& sender) = 0;
    // After every drain, on the receive thread.
    virtual void PlayOutTurn() = 0;
};

}  // namespace tarvik
