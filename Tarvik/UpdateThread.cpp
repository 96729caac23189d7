#include "Tarvik/UpdateThread.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "Tarvik.h"
#include "Tarvik/LogonObj.h"
#include "Tarvik/RecordFields.h"
#include "Tarvik/RequestReply.h"
#include "Tarvik/transport/AbstractChannel.h"
#include "Tarvik/transport/ChannelKinds.h"
#include "platform/clock.h"

namespace tarvik {

namespace {
constexpr uint32_t kStopWaitMs = 1000;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

int SendUpdateMessage(CAbstractChannel& channel, int32_t param1, int32_t session, int32_t param3,
                      const void* payload, int32_t length)
{
    protocol::COMM_HEAD head;
    head.command = CMD_UPDATE;
    head.param1 = param1;
    head.param2 = session;
    head.param3 = param3;
    head.length = length;
    const std::vector<uint8_t> header = EncodeHeader(head);
    return channel.SendPieces({header.data(), payload}, {header.size(), static_cast<size_t>(length)});
}
}  // namespace

CUpdateThread::CUpdateThread(CLogonObj& logon) : m_logon(logon) { SetStopWait(kStopWaitMs); }

CUpdateThread::~CUpdateThread() { Stop(); }

int CUpdateThread::Run()
{
    try {
        return Upload();
    } catch (...) {
        return -1;
    }
}

// The pieces leave with the connection's own send time-out, so a server that
// stops reading ends the upload instead of holding the thread; a stop
// request (the logon going away) ends it between two pieces.
int CUpdateThread::Upload()
{
    std::string path;
    int32_t type = 0;
    m_logon.UpdateJob(&type, &path);
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file || m_logon.m_updateRunning.load() != 0)
        return -1;
    ChannelRef channel(m_logon);
    if (!channel)
        return -1;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return -1;
    const long fileLength = std::ftell(file.get());
    if (fileLength < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return -1;
    m_logon.m_updateRunning.store(1);
    if (!Transfer(*channel.get(), file.get(), fileLength, path, type)) {
        // Nobody will answer an upload that did not reach its end: without
        // this the application would wait for an end that never comes, and
        // every later update would be refused as still running.
        m_logon.PostUpdateProgress(SNET_UPDATE_FAILED);
        m_logon.m_updateRunning.store(0);
        return -1;
    }
    m_logon.PostUpdateProgress(SNET_UPDATE_DONE);
    m_logon.m_updateRunning.store(0);
    return 1;
}

bool CUpdateThread::Transfer(CAbstractChannel& channel, std::FILE* file, long fileLength, const std::string& path,
                             int32_t type)
{
    const int32_t session = m_logon.SessionValue();
    if (SendUpdateMessage(channel, 0, session, static_cast<int32_t>(fileLength), path.c_str(),
                          static_cast<int32_t>(path.size() + 1)) != 0)
        return false;
    const int64_t stride = (static_cast<int64_t>(fileLength) + kUpdatePiece - 1) / kUpdateProgressDivisor + 1;
    std::vector<uint8_t> piece(kUpdatePiece);
    int32_t pieces = 0;
    int32_t sent = 0;
    int32_t progress = 0;
    while (sent < fileLength) {
        if (IsStopRequested())
            return false;
        const size_t n = std::fread(piece.data(), 1, piece.size(), file);
        if (n == 0)
            return false;
        ++pieces;
        if (SendUpdateMessage(channel, pieces, session, sent, piece.data(), static_cast<int32_t>(n)) != 0)
            return false;
        sent += static_cast<int32_t>(n);
        if (pieces % stride == 0)
            m_logon.PostUpdateProgress(++progress);
        platform::sleep_ms(kUpdatePieceGapMs);
    }
    uint8_t count[4];
    StoreLe32(count, pieces);
    return SendUpdateMessage(channel, kUpdateEndParam, session, type, count, sizeof count) == 0;
}

}  // namespace tarvik
