// A connection that fuzz targets feed directly, bypassing the socket.
#pragma once

#include "Tarvik/transport/AbstractChannel.h"

namespace tarvik_fuzz {

class FuzzChannel : public tarvik::CAbstractChannel {
public:
    using tarvik::CAbstractChannel::Receive;
};

}  // namespace tarvik_fuzz
