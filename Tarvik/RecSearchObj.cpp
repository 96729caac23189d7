#include "Tarvik/RecSearchObj.h"

#include "Tarvik.h"
#include "Tarvik/CentreChannel.h"
#include "Tarvik/DiagLog.h"
#include "Tarvik/NetClientApp.h"
#include "Tarvik/RequestReply.h"
#include "Tarvik/transport/AbstractChannel.h"
#include "Tarvik/transport/ChannelKinds.h"

namespace tarvik {

CRecSearchObj::CRecSearchObj() = default;
CRecSearchObj::~CRecSearchObj() = default;

int CRecSearchObj::Open(const std::shared_ptr<CRecSearchObj>& self, const RecordOpenArgs& args, int32_t* finalReply)
{
    RecordOpenArgs search = args;
    search.logonText = "";
    const int result = OpenRecordConnection(self, CHANNEL_REC_SEARCH, search, &m_session, nullptr);
    if (result != SNET_RET_OK)
        return result;
    if (finalReply && m_session.done == 2)
        *finalReply = 1;
    m_open.store(1);
    return SNET_RET_OK;
}

void CRecSearchObj::OpenFromCentre(uint32_t serverIp)
{
    m_session.serverIp = serverIp;
    m_open.store(1);
}

std::shared_ptr<platform::Event> CRecSearchObj::Pacing()
{
    std::lock_guard<std::mutex> guard(m_pacingLock);
    return m_pacing;
}

// The receive thread waits on the event it reset, never on a later one: a
// search that ends as its last batch is stored, followed at once by the
// next search, must not leave the receive thread waiting on the new
// search's event while that search waits for its first batch.
void CRecSearchObj::ResetPacing()
{
    std::lock_guard<std::mutex> guard(m_pacingLock);
    m_armed = m_pacing;
    if (m_armed)
        m_armed->reset();
}

void CRecSearchObj::WaitPacing()
{
    std::shared_ptr<platform::Event> armed;
    {
        std::lock_guard<std::mutex> guard(m_pacingLock);
        armed = std::move(m_armed);
    }
    if (armed && !m_closing.load())
        armed->wait(CNetClientApp::Instance().ReplyWaitMs());
}

void CRecSearchObj::ReleasePacing()
{
    if (std::shared_ptr<platform::Event> pacing = Pacing())
        pacing->set();
}

void CRecSearchObj::EndPacing()
{
    std::lock_guard<std::mutex> guard(m_pacingLock);
    if (m_pacing) {
        m_pacing->set();
        m_pacing.reset();
    }
}

int CRecSearchObj::Search(int32_t command, bool withSession, const std::vector<uint8_t>& payload,
                          const BatchItem& item)
{
    {
        std::lock_guard<std::mutex> guard(m_pacingLock);
        if (m_pacing)
            return SNET_RET_FAILED;
        m_pacing = std::make_shared<platform::Event>(platform::Event::Reset::manual);
    }
    int result;
    try {
        result = RunSearch(command, withSession ? m_session.sessionValue : 0, payload, item);
    } catch (...) {
        EndPacing();
        throw;
    }
    EndPacing();
    return result;
}

int CRecSearchObj::RunSearch(int32_t command, int32_t param1, const std::vector<uint8_t>& payload,
                             const BatchItem& item)
{
    std::lock_guard<std::recursive_mutex> lock(m_objectLock);
    ChannelRef hold(*this);
    if (!hold)
        return SNET_RET_SEND_FAILED;
    CAbstractChannel& channel = *hold.get();
    std::vector<uint8_t> body(kRecBatchCapacity);
    Exchange exchange;
    const std::vector<uint8_t> header = RecordHeader(command, param1, static_cast<int>(payload.size()));

    channel.ReplyEvent().reset();
    channel.PrepareWait(&exchange.done, exchange.header, body.data(), kRecBatchCapacity);
    if (channel.SendPieces({header.data(), payload.data()}, {header.size(), payload.size()}) != 0) {
        channel.EndWait();
        channel.ReplyEvent().set();
        return SNET_RET_SEND_FAILED;
    }
    const int waitMs = CNetClientApp::Instance().ReplyWaitMs();
    for (int batches = 1;; ++batches) {
        if (!channel.ReplyEvent().wait(waitMs)) {
            channel.EndWait();
            channel.ReplyEvent().set();
            EndPacing();
            channel.Close();
            return SNET_RET_TIMEOUT;
        }
        const int stored = channel.EndWait();
        if (exchange.done == 0)
            return SNET_RET_CONNECTION_LOST;
        const protocol::COMM_HEAD reply = exchange.Reply();
        if (reply.result != 0 || reply.length == 0)
            return reply.result;
        // Reset before the batch is handed over, not after: a connection lost
        // while the callback runs then still ends the wait below at once.
        // Nothing can be stored meanwhile, as nothing is registered.
        channel.ReplyEvent().reset();
        switch (DeliverBatch(command, body.data(), stored, item)) {
        case BatchEnd::More:
            break;
        case BatchEnd::Last:
            return reply.result;
        case BatchEnd::Truncated:
            DiagLog("search %d ended early: batch %d of %d bytes ends inside a record", command, batches, stored);
            return SNET_RET_FAILED;
        }
        exchange.done = 0;
        channel.PrepareWait(&exchange.done, exchange.header, body.data(), kRecBatchCapacity);
        ReleasePacing();
    }
}

void CRecSearchObj::Close()
{
    m_open.store(0);
    // A receive thread held for the consumer would hold up the disconnect.
    m_closing.store(true);
    {
        std::lock_guard<std::mutex> guard(m_pacingLock);
        for (const std::shared_ptr<platform::Event>& pacing : {m_pacing, m_armed})
            if (pacing)
                pacing->set();
    }
    // A centre device's search leaves its slot at once, so that the next
    // request asks the device again instead of getting this closed one.
    if (GetContext())
        CentreForgetChannel(*this);
    if (CAbstractChannel* channel = Channel())
        channel->Close();
}

}  // namespace tarvik
