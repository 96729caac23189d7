// Exports of the bulk operations: batched person import, person-list export
// and import through list files, and firmware upgrade.
#include <string>

#include "OmbrixApi/Exports.h"
#include "OmbrixApi/FirmwareUpgrade.h"
#include "OmbrixApi/ListFiles.h"
#include "OmbrixApi/ListTransfer.h"
#include "OmbrixApi/TransferWorkers.h"
#include "platform/socket.h"
#include "protocol/gate_wire.h"

using namespace ombrix;
namespace g = protocol::gate;

namespace {

// This is the fixed wait put into every request from client_request. It counts only where the wait
// kind is ReplyWait::fixed.
constexpr int kLongWaitMs = 8000;
// The gate's answer to the end of an import when it wants the last batch
// again: the batch stays queued for the next OMBRIX_ImportEnd.
constexpr int kResendBatch = 11;

// Every connected-in request in this file is built here, so each carries the 8000 ms fixed wait.
ClientRequest client_request(uint16_t command, ReplyWait wait = ReplyWait::reply_wait) {
  ClientRequest r;
  r.command = command;
  r.wait = wait;
  r.fixedWaitMs = kLongWaitMs;
  return r;
}

LogonRequest logon_request(uint32_t command) {
  LogonRequest r;
  r.command = command;
  return r;
}

// Messages of a worker reach the application only while the library is not
// being unloaded.
TransferReport reporter(OMBRIX_HANDLE handle) {
  // Both checks run at each message, not when the reporter is made. A worker still running at
  // unload stops reaching the application, and a callback registered or cleared mid-transfer takes
  // effect at once.
  return [handle](int message, int32_t a, int32_t b) {
    if (!TransferWorkers::instance().may_call_back()) return;
    if (OMBRIX_FileMessageCallback cb = COmbrixApiApp::instance().fileMessageCallback.load())
      cb(handle, message, a, b);
  };
}

PersonBatch::Send client_batch_sender(CClientObj& c) {
  // Sends one batch as an import message with the fixed wait. The request itself sets *sent.
  return [&c](const uint8_t* batch, size_t length, bool* sent) {
    ClientRequest r = client_request(g::CMD_IMPORT_PERSON, ReplyWait::fixed);
    r.payload = batch;
    r.payloadLength = length;
    r.sent = sent;
    return c.request(r);
  };
}

PersonBatch::Send logon_batch_sender(CLogonSession& l) {
  // The exchange does not report whether bytes left. A connect or send failure therefore counts as
  // unsent, and any other result, even an error reply, counts as sent.
  return [&l](const uint8_t* batch, size_t length, bool* sent) {
    LogonRequest r = logon_request(g::CMD_IMPORT_PERSON);
    r.payload = batch;
    r.payloadLength = length;
    const int result = l.exchange(r);
    if (sent != nullptr)
      *sent = result != OMBRIX_RET_CONNECT_FAILED && result != OMBRIX_RET_SEND_FAILED;
    return result;
  };
}

// The connection of a logged-on list transfer: the request, then the gate's
// reply header, which must name the transfer. Invalid (after reporting)
// when the transfer cannot begin.
platform::Socket open_list_transfer(CLogonSession& l, uint32_t command, const TransferReport& report,
                                    const platform::StopSignal& stop) {
  platform::Socket sock;
  const int opened = l.open_transfer(command, 0, &sock);
  // A connect failure ends quietly. Any other failure to open is reported as a header failure.
  if (opened == OMBRIX_RET_CONNECT_FAILED) return {};
  if (opened != OMBRIX_RET_SUCCESS) {
    report(OMBRIX_MSG_TRANSFER_HEADER_FAILED, 0, 0);
    return {};
  }
  // The header must arrive whole and carry the request mark. A short read and a wrong mark are
  // both reported as a bad reply header.
  uint8_t raw[g::REPLY_HEADER_SIZE];
  const ssize_t got = recv_block(sock.fd(), raw, sizeof raw, &stop, TransferTiming{});
  const g::REPLY_HEADER_S reply = g::decode_reply_header(raw);
  if (got != static_cast<ssize_t>(sizeof raw) || reply.mark != g::REQUEST_MARK) {
    report(OMBRIX_MSG_BAD_REPLY_HEADER, 0, 0);
    return {};
  }
  // A well-formed header for a different command means the gate did not begin this transfer.
  if (reply.command != command) {
    report(OMBRIX_MSG_TRANSFER_HEADER_FAILED, 0, 0);
    return {};
  }
  return sock;
}

int start_list_worker(const std::shared_ptr<CLogonSession>& l, uint32_t command, const std::string& path) {
  const TransferReport report = reporter(l->handle());
  const bool started = TransferWorkers::instance().start(
      l.get(), WorkKind::list_transfer, [l, command, path, report](const platform::StopSignal& stop) {
        platform::Socket sock = open_list_transfer(*l, command, report, stop);
        if (!sock) return;
        if (command == g::CMD_LIST_EXPORT)
          run_list_export(sock.fd(), path, list_part_limit(), &stop, TransferTiming{}, report);
        else
          run_list_import(sock.fd(), path, &stop, TransferTiming{}, report);
      });
  // Success here means only that the worker started. When start declines, this returns 0.
  return started ? OMBRIX_RET_SUCCESS : 0;
}

int client_list_export(CClientObj& c, const std::string& path) {
  ClientTransfers& t = c.transfers();
  // The export is armed before the request, so the receive thread finds it when the gate's
  // command-66 answer arrives. Whether the file opened is read only afterwards.
  t.arm_export(path);
  ClientRequest r = client_request(g::CMD_LIST_EXPORT_DATA);
  r.resetReply = false;
  const int result = c.request(r);
  const bool opened = t.export_opened();
  if (result == OMBRIX_RET_SUCCESS && !opened) {
    // The gate is sending a list that has nowhere to go.
    reporter(c.handle())(OMBRIX_MSG_FILE_OPEN_FAILED, 0, 0);
    return OMBRIX_RET_ERROR;
  }
  // A failed request returns its own code, whether or not the file opened.
  return result;
}

}  // namespace

extern "C" {

OMBRIX_API int OMBRIX_CALL OMBRIX_ImportStart(OMBRIX_HANDLE session) {
  return guarded([&] {
    Session s = find_session(session);
    if (s.client) {
      // The count is cleared first, so a count request reads 0 until a count reply of this import
      // arrives.
      s.client->transfers().lastCount = 0;
      return s.client->request(client_request(g::CMD_IMPORT_START));
    }
    if (s.logon) return s.logon->exchange(logon_request(g::CMD_IMPORT_START));
    return OMBRIX_RET_ERROR;
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_ImportReqCount(OMBRIX_HANDLE session, int32_t* count) {
  return guarded([&] {
    Session s = find_session(session);
    if (!s || count == nullptr) return OMBRIX_RET_ERROR;
    if (s.client) {
      const int result = s.client->request(client_request(g::CMD_IMPORT_REQ_COUNT, ReplyWait::fixed));
      // On timeout the caller's count is left untouched. On any other result, including an error,
      // it gets the count last stored by the receive thread.
      if (result != OMBRIX_RET_TIMEOUT) *count = s.client->transfers().lastCount.load();
      return result;
    }
    LogonRequest r = logon_request(g::CMD_IMPORT_REQ_COUNT);
    r.outputs.count = count;
    return s.logon->exchange(r);
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_ImportPerson(OMBRIX_HANDLE session, const OMBRIX_PERSON_RECORD* person,
                                               const void* picture) {
  return guarded([&] {
    Session s = find_session(session);
    if (!s || person == nullptr) return OMBRIX_RET_ERROR;
    // The batch belongs to the session. An add may send a full batch on the way, through the
    // sender for this session's kind.
    if (s.client) return s.client->transfers().batch.add(*person, picture, client_batch_sender(*s.client));
    return s.logon->transfers().batch.add(*person, picture, logon_batch_sender(*s.logon));
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_ImportEnd(OMBRIX_HANDLE session) {
  return guarded([&] {
    Session s = find_session(session);
    if (s.client) {
      CClientObj& c = *s.client;
      bool unsent = false;
      // The predicate keeps the batch when it did not leave or when the gate answered 11. For
      // example, an answer of 11 keeps the batch and returns 11 before the end command, so the
      // next ImportEnd sends the batch again.
      const int batch = c.transfers().batch.flush(client_batch_sender(c), [&](int result, bool sent) {
        unsent = !sent;
        return !sent || result == kResendBatch;
      });
      // A timeout also stops here. Any other error from the batch does not, and the end command is
      // still sent.
      if (unsent || batch == OMBRIX_RET_TIMEOUT || batch == kResendBatch) return batch;
      return c.request(client_request(g::CMD_IMPORT_END, ReplyWait::fixed));
    }
    if (s.logon) {
      // The logged-on flush never keeps its batch. Any non-success result stops before the end
      // command.
      const int batch = s.logon->transfers().batch.flush(logon_batch_sender(*s.logon),
                                                          [](int, bool) { return false; });
      if (batch != OMBRIX_RET_SUCCESS) return batch;
      return s.logon->exchange(logon_request(g::CMD_IMPORT_END));
    }
    return OMBRIX_RET_ERROR;
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_PersonListExport(OMBRIX_HANDLE session, const char* path) {
  return guarded([&] {
    Session s = find_session(session);
    if (!s || !list_path_ok(path)) return OMBRIX_RET_ERROR;
    // The connected-in export completes through the request and the receive thread. The logged-on
    // export runs in a worker.
    if (s.client) return client_list_export(*s.client, path);
    return start_list_worker(s.logon, g::CMD_LIST_EXPORT, path);
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_PersonListExportStart(OMBRIX_HANDLE session) {
  return guarded([&] {
    Session s = find_session(session);
    // Logged-on only. A connected-in or unknown handle gives OMBRIX_RET_ERROR.
    if (!s.logon) return OMBRIX_RET_ERROR;
    return s.logon->exchange(logon_request(g::CMD_LIST_EXPORT_START));
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_PersonListImport(OMBRIX_HANDLE session, const char* path) {
  return guarded([&] {
    Session s = find_session(session);
    // Logged-on only. The import runs in a list-transfer worker, so success means only that it
    // started.
    if (!s.logon || !list_path_ok(path)) return OMBRIX_RET_ERROR;
    return start_list_worker(s.logon, g::CMD_LIST_IMPORT, path);
  });
}

OMBRIX_API int OMBRIX_CALL OMBRIX_FileUpGrade(OMBRIX_HANDLE session, int32_t unused, const char* path) {
  (void)unused;
  return guarded([&] {
    Session s = find_session(session);
    if (!s || !list_path_ok(path)) return OMBRIX_RET_ERROR;
    // The path is copied, because the worker uses it after this call returns.
    const std::string file(path);
    bool started;
    if (s.client) {
      auto c = s.client;
      const TransferReport report = reporter(c->handle());
      started = TransferWorkers::instance().start(c.get(), WorkKind::upgrade,
                                                  [c, file, report](const platform::StopSignal& stop) {
                                                    run_client_upgrade(*c, file, stop, UpgradeTiming{}, report);
                                                  });
    } else {
      auto l = s.logon;
      const TransferReport report = reporter(l->handle());
      started = TransferWorkers::instance().start(l.get(), WorkKind::upgrade,
                                                  [l, file, report](const platform::StopSignal& stop) {
                                                    run_logon_upgrade(*l, file, stop, UpgradeTiming{}, report);
                                                  });
    }
    // Each session kind gets an upgrade worker that holds the session. If start declines, the
    // result is reported as an upgrade already running.
    return started ? OMBRIX_RET_SUCCESS : OMBRIX_RET_UPGRADE_RUNNING;
  });
}

}  // extern "C"
