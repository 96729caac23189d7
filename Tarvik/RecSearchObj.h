// CRecSearchObj: a record-search connection. Each search sends one request
// and takes the server's answer batch by batch on the caller's thread; the
// pacing event holds the connection's receive thread after each stored
// batch until the caller has taken it, so batches never overwrite each
// other.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Tarvik/AbstractObj.h"
#include "Tarvik/RecSearchBatch.h"
#include "Tarvik/RecordConnection.h"
#include "platform/event.h"

namespace tarvik {

class CRecSearchObj : public CAbstractObj {
public:
    CRecSearchObj();
    ~CRecSearchObj() override;

    bool IsKindOf(ObjClass cls) const override { return cls == ObjClass::RecSearch; }
    void ResetPacing() override;
    void WaitPacing() override;

    // Connects and opens the search connection. *finalReply (if given) is 1
    // when the server answered with its final reply.
    int Open(const std::shared_ptr<CRecSearchObj>& self, const RecordOpenArgs& args, int32_t* finalReply);
    // On a connection a device opened back to the centre: there was no
    // opening request, so its searches carry session value 0.
    void OpenFromCentre(uint32_t serverIp);

    // One search of `command` to its end; every result record goes to item,
    // on this thread. 1 when a search already runs on this object, and 1
    // when a batch ends inside a record: the records before the cut were
    // delivered, but the list did not come whole.
    // withSession: whether param1 carries the session value.
    int Search(int32_t command, bool withSession, const std::vector<uint8_t>& payload, const BatchItem& item);

    void Close();

private:
    int RunSearch(int32_t command, int32_t param1, const std::vector<uint8_t>& payload, const BatchItem& item);
    std::shared_ptr<platform::Event> Pacing();
    void ReleasePacing();
    void EndPacing();

    std::mutex m_pacingLock;
    // Present only while a search runs.
    std::shared_ptr<platform::Event> m_pacing;
    // The event the receive thread reset for the batch it stored last.
    std::shared_ptr<platform::Event> m_armed;
    // Set by a close: the receive thread no longer waits for the consumer.
    std::atomic<bool> m_closing{false};
    RecordSession m_session;
};

}  // namespace tarvik
