// CUpdateThread: uploads one update file over its logon's connection, in
// pieces of 1024 bytes between a start and an end message, reporting its
// progress to the application. Each start performs one upload; the thread
// then ends and is started again by the next update.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "Tarvik/zelmar/CHThread.h"

namespace tarvik {

class CAbstractChannel;
class CLogonObj;

inline constexpr int kUpdatePiece = 1024;
// One progress step per (N + 1) pieces, N = (file length + 1023) / this.
inline constexpr int64_t kUpdateProgressDivisor = 102400;
inline constexpr int kUpdatePieceGapMs = 5;
inline constexpr int32_t kUpdateEndParam = 0xFFFF;

class CUpdateThread : public ZELMAR::CHThread {
public:
    explicit CUpdateThread(CLogonObj& logon);
    ~CUpdateThread() override;

    // 1 when the file was sent completely, -1 otherwise; either ends the
    // thread. An upload that started and was cut short (lost connection,
    // unreadable file, stop) ends with SNET_UPDATE_FAILED as its progress.
    int Run() override;

private:
    int Upload();
    // Start message, pieces and end message; false at the first that fails.
    bool Transfer(CAbstractChannel& channel, std::FILE* file, long fileLength, const std::string& path, int32_t type);

    CLogonObj& m_logon;
};

}  // namespace tarvik
