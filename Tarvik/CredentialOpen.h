// The opening exchange with the credentials in both forms servers accept:
// scrambled first and, when the server refuses them, plain once more. A
// second refusal (or the only one, where no plain retry is made) becomes
// SNET_RET_REFUSED.
#pragma once

#include <cstddef>
#include <cstdint>

#include "protocol/comm_head.h"

namespace tarvik {

class CAbstractObj;
class CAbstractChannel;

struct CredentialOpen {
    int32_t type = 0;
    int32_t value = 0;  // offset 8 of the request
    const char* user = nullptr;
    const char* password = nullptr;
    const char* text = nullptr;
    bool plainRetry = true;
    const void* trailer = nullptr;  // sent right after the request
    size_t trailerLength = 0;
};

// 0 or a result code as OpenExchange gives them; reply and body as there.
int OpenWithCredentials(CAbstractObj& obj, CAbstractChannel& channel, const CredentialOpen& open, void* body,
                        int capacity, protocol::COMM_HEAD* reply);

}  // namespace tarvik
