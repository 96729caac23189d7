/*
 * Runs the opening exchange with scrambled credentials and, only after a refusal with plainRetry
 * set, once more with plain ones.
 */
#include "Tarvik/CredentialOpen.h"

#include "Tarvik.h"
#include "Tarvik/ObjectConnection.h"
#include "Tarvik/OpenRequest.h"

namespace tarvik {

namespace {
constexpr int32_t kRefusedCredentials = 2;
}  // namespace

int OpenWithCredentials(CAbstractObj& obj, CAbstractChannel& channel, const CredentialOpen& open, void* body,
                        int capacity, protocol::COMM_HEAD* reply)
{
    int result = SNET_RET_FAILED;
    for (bool scrambled : {true, false}) {
        const OpenRequest request =
            BuildOpenRequest(open.type, open.value, open.user, open.password, open.text, scrambled);
        result = OpenExchange(obj, channel, request, body, capacity, reply, open.trailer, open.trailerLength);
        // Any result other than a refusal, success included, ends the loop at once.
        if (result != kRefusedCredentials || !open.plainRetry)
            break;
    }
    return result == kRefusedCredentials ? SNET_RET_REFUSED : result;
}

}  // namespace tarvik
