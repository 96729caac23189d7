/*
 * Streams a firmware file to a gate in fixed-size chunks, either over the session's own stream or
 * over a connection opened for the transfer. Both entry points open and size the file through
 * open_firmware, announce the size to the gate, hand send_firmware a send callback for their
 * transport, and then read the gate's verdict. A failing step returns at once, so later steps
 * never run, and the gate never hears the end of an upgrade whose chunks did not all go out.
 */
#include "OmbrixApi/FirmwareUpgrade.h"

#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "OmbrixApi.h"
#include "OmbrixApi/ClientObj.h"
#include "OmbrixApi/ListFiles.h"
#include "OmbrixApi/LogonSession.h"
#include "platform/socket.h"
#include "protocol/gate_wire.h"

namespace ombrix {

namespace g = protocol::gate;

namespace {

constexpr size_t kChunk = 0x500000;

// The open file and its size, or nothing (after reporting 108) when it
// cannot be read or is larger than the header can announce.
struct Firmware {
  FilePtr file;
  uint64_t size = 0;
  std::unique_ptr<uint8_t[]> chunk;
};

// Learns the size by seeking to the end and back to the start. A missing file, a failed seek or a
// size above maxSize reports OMBRIX_MSG_FILE_OPEN_FAILED, and so does a failed buffer allocation,
// since new(nothrow) yields null instead of throwing.
bool open_firmware(const std::string& path, uint64_t maxSize, Firmware* fw, const TransferReport& report) {
  fw->file.reset(std::fopen(path.c_str(), "rb"));
  off_t size = -1;
  if (fw->file && ::fseeko(fw->file.get(), 0, SEEK_END) == 0) size = ::ftello(fw->file.get());
  if (size < 0 || static_cast<uint64_t>(size) > maxSize || ::fseeko(fw->file.get(), 0, SEEK_SET) != 0) {
    report(OMBRIX_MSG_FILE_OPEN_FAILED, 0, 0);
    return false;
  }
  fw->size = static_cast<uint64_t>(size);
  fw->chunk.reset(new (std::nothrow) uint8_t[kChunk + 32]);
  if (!fw->chunk) {
    report(OMBRIX_MSG_FILE_OPEN_FAILED, 0, 0);
    return false;
  }
  return true;
}

// Sends the file chunk by chunk through `send`, reporting `progress` after
// each. False (after reporting) when the file or the connection failed, or
// on a stop.
template <class Send>
bool send_firmware(Firmware& fw, int progress, const platform::StopSignal& stop, const UpgradeTiming& timing,
                   const TransferReport& report, Send&& send) {
  uint64_t sent = 0;
  while (sent < fw.size) {
    // want is the smaller of a chunk and what is left, so a file of kChunk + 10 bytes goes out as
    // one full chunk and then 10 bytes.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, fw.size - sent));
    std::memset(fw.chunk.get(), 0, kChunk);
    // A file cut short under us cannot be made whole; the gate never gets
    // the end of the upgrade, so it keeps its firmware.
    if (std::fread(fw.chunk.get(), 1, want, fw.file.get()) != want) {
      report(OMBRIX_MSG_FILE_OPEN_FAILED, 0, 0);
      return false;
    }
    if (!send(fw.chunk.get(), want)) {
      report(OMBRIX_MSG_UPGRADE_NO_ANSWER, 0, 0);
      return false;
    }
    sent += want;
    report(progress, static_cast<int32_t>(fw.size), static_cast<int32_t>(sent));
    // The pause also follows the last chunk, so the end of the upgrade reaches the gate only after
    // it. A stop during any pause returns false without a report.
    if (stop.wait(timing.chunkPauseMs)) return false;
  }
  return true;
}

}  // namespace

void run_client_upgrade(CClientObj& session, const std::string& path, const platform::StopSignal& stop,
                        const UpgradeTiming& timing, const TransferReport& report) {
  Firmware fw;
  // Capped at the int32 maximum because the size is announced in the comm header as int32_t.
  if (!open_firmware(path, std::numeric_limits<int32_t>::max(), &fw, report)) return;
  const g::COMM_HEADER_S header = g::make_comm_header(g::CMD_UPGRADE, static_cast<int32_t>(fw.size));
  // The header goes alone and announces the size, and the chunks follow on the same stream without
  // one.
  if (!session.send_stream(&header, nullptr, 0)) return report(OMBRIX_MSG_UPGRADE_NO_ANSWER, 0, 0);
  const bool whole = send_firmware(fw, OMBRIX_MSG_UPGRADE_PROGRESS, stop, timing, report,
                                   [&](const uint8_t* p, size_t n) { return session.send_stream(nullptr, p, n); });
  if (!whole) return;
  ClientRequest end;
  end.command = g::CMD_UPGRADE_END;
  // A timeout counts as no answer, success as taken, and any other result as refused.
  const int result = session.request(end);
  if (result == OMBRIX_RET_TIMEOUT) return report(OMBRIX_MSG_UPGRADE_NO_ANSWER, 0, 0);
  report(result == OMBRIX_RET_SUCCESS ? OMBRIX_MSG_TRANSFER_DONE : OMBRIX_MSG_TRANSFER_HEADER_FAILED, 0, 0);
}

void run_logon_upgrade(CLogonSession& session, const std::string& path, const platform::StopSignal& stop,
                       const UpgradeTiming& timing, const TransferReport& report) {
  Firmware fw;
  // Capped at the uint32 maximum, the width open_transfer takes for the size.
  if (!open_firmware(path, std::numeric_limits<uint32_t>::max(), &fw, report)) return;
  platform::Socket sock;
  const int opened = session.open_transfer(g::CMD_UPGRADE, static_cast<uint32_t>(fw.size), &sock);
  if (opened == OMBRIX_RET_CONNECT_FAILED) return;  // reported as 105
  if (opened != OMBRIX_RET_SUCCESS) return report(OMBRIX_MSG_UPGRADE_NO_ANSWER, 0, 0);
  const bool whole = send_firmware(fw, OMBRIX_MSG_UPGRADE_PROGRESS_LOGON, stop, timing, report,
                                   [&](const uint8_t* p, size_t n) { return send_block(sock.fd(), p, n, &stop, timing.io); });
  if (!whole) return;

  uint8_t reply[g::REPLY_HEADER_SIZE];
  // The answer must be a whole reply header carrying REQUEST_MARK, followed by a comm header whose
  // result is RET_SUCCESS. A short or missing inner header counts as a refusal, not as no answer.
  if (recv_block(sock.fd(), reply, sizeof reply, &stop, timing.io) != static_cast<ssize_t>(sizeof reply) ||
      g::decode_reply_header(reply).mark != g::REQUEST_MARK)
    return report(OMBRIX_MSG_UPGRADE_NO_ANSWER, 0, 0);
  uint8_t inner[g::COMM_HEADER_SIZE] = {};
  const bool innerWhole =
      recv_block(sock.fd(), inner, sizeof inner, &stop, timing.io) == static_cast<ssize_t>(sizeof inner);
  const bool taken = innerWhole && g::decode_comm_header(inner).result == g::RET_SUCCESS;
  report(taken ? OMBRIX_MSG_TRANSFER_DONE : OMBRIX_MSG_TRANSFER_HEADER_FAILED, 0, 0);
}

}  // namespace ombrix
