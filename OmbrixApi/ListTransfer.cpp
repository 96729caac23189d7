#include "OmbrixApi/ListTransfer.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <vector>

#include "OmbrixApi.h"
#include "OmbrixApi/BackgroundJob.h"
#include "OmbrixApi/ListFiles.h"
#include "protocol/gate_wire.h"

namespace ombrix {

namespace g = protocol::gate;

namespace {

constexpr size_t kBlock = g::TRANSFER_BLOCK_SIZE;
constexpr size_t kHead = g::REPLY_HEADER_SIZE;
// What one import pass reads from the parts: whole entries within this.
constexpr size_t kImportPass = 10u << 20;
// A gate's data message beyond this is broken; taking it would be the damage.
constexpr size_t kMaxExportData = 256u << 20;
// Incomplete answers to the start before the import gives up.
constexpr int kMaxStartAttempts = 10;

// The 44-byte header in the reply-header shape that frames every message.
void put_head(uint8_t* out, uint32_t command, uint32_t length) {
  g::REPLY_HEADER_S h;
  h.command = command;
  h.length = length;
  g::encode_reply_header(h, out);
}

// Receives `length` bytes into data, growing it as they come, so that a
// length announced but never sent costs no memory.
bool receive_data(int fd, std::vector<uint8_t>& data, size_t length, const platform::StopSignal* stop,
                  const TransferTiming& timing) {
  constexpr size_t kStep = 1u << 20;
  for (size_t at = 0; at < length;) {
    const size_t n = std::min(kStep, length - at);
    if (data.size() < at + n) data.resize(at + n);
    if (recv_block(fd, data.data() + at, n, stop, timing) != static_cast<ssize_t>(n)) return false;
    at += n;
  }
  return true;
}

}  // namespace

void run_list_export(int fd, const std::string& path, uint64_t partLimit,
                     const platform::StopSignal* stop, const TransferTiming& timing,
                     const TransferReport& report) {
  PartFileWriter writer(path, partLimit);
  std::vector<uint8_t> data;
  uint32_t announced = 0;
  uint32_t received = 0;

  auto acknowledge = [&](uint32_t status) {
    std::array<uint8_t, kHead + kBlock> ack{};
    put_head(ack.data(), g::CMD_LIST_EXPORT, kBlock);
    g::encode_transfer_block({status, 0, 0}, ack.data() + kHead);
    // A lost acknowledgement shows as the next header failing.
    send_block(fd, ack.data(), ack.size(), stop, timing);
  };
  auto fail_file = [&] { report(OMBRIX_MSG_FILE_OPEN_FAILED, 0, 0); };

  // A payload is written while the next one comes in. The gate is told it
  // is stored once it is taken for writing: a write that fails still ends
  // the export and is reported, at the latest with the next message.
  std::vector<uint8_t> writing;
  bool written = true;
  BackgroundJob io;  // last, so that it has finished before the rest goes
  auto stored = [&] {
    io.wait();
    return written;
  };

  for (;;) {
    uint8_t head[kHead];
    if (recv_block(fd, head, kHead, stop, timing) != static_cast<ssize_t>(kHead) ||
        g::decode_reply_header(head).mark != g::REQUEST_MARK) {
      report(OMBRIX_MSG_TRANSFER_HEADER_FAILED, 0, 0);
      return;
    }
    uint8_t blocks[2 * kBlock];
    if (recv_block(fd, blocks, kBlock, stop, timing) != static_cast<ssize_t>(kBlock)) {
      report(OMBRIX_MSG_TRANSFER_BLOCK_FAILED, 0, 0);
      return;
    }
    // A block B that does not come whole starts over at the next header.
    if (recv_block(fd, blocks + kBlock, kBlock, stop, timing) != static_cast<ssize_t>(kBlock)) continue;
    const g::TransferBlock a = g::decode_transfer_block(blocks);
    const g::TransferBlock b = g::decode_transfer_block(blocks + kBlock);

    switch (a.word0) {
      case g::TRANSFER_START:
        if (!stored() || !writer.start()) return fail_file();
        announced = b.word8;
        writer.set_total(announced);
        acknowledge(g::TRANSFER_ACK_STORED);
        break;
      case g::TRANSFER_DATA: {
        received += b.word8;
        if (a.word4 < kBlock || a.word4 - kBlock > kMaxExportData) {
          report(OMBRIX_MSG_TRANSFER_BLOCK_FAILED, 0, 0);
          return;
        }
        const size_t length = a.word4 - kBlock;
        if (receive_data(fd, data, length, stop, timing)) {
          // A payload that cannot be stored ends the export: the list on
          // disk would otherwise lack it without anybody knowing.
          if (!stored()) return fail_file();
          std::swap(data, writing);
          io.run([&writer, &writing, &written, length] { written = writer.append(writing.data(), length); });
          acknowledge(g::TRANSFER_ACK_STORED);
        } else {
          acknowledge(g::TRANSFER_ACK_SHORT);
        }
        report(OMBRIX_MSG_EXPORT_PROGRESS, static_cast<int32_t>(announced), static_cast<int32_t>(received));
        break;
      }
      case g::TRANSFER_END:
        if (!stored() || !writer.finish()) return fail_file();
        report(OMBRIX_MSG_TRANSFER_DONE, 0, 0);
        return;
      default:
        return;
    }
  }
}

void run_list_import(int fd, const std::string& path, const platform::StopSignal* stop,
                     const TransferTiming& timing, const TransferReport& report) {
  PartFileReader reader(path);
  switch (reader.open_index()) {
    case PartFileReader::Status::ok: break;
    case PartFileReader::Status::bad_marks: return report(OMBRIX_MSG_BAD_ENTRY_MARKS, 0, 0);
    default: return report(OMBRIX_MSG_FILE_OPEN_FAILED, 0, 0);
  }
  // Two buffers: the next pass is read from the parts while this one goes
  // out. Each holds the blocks in front of the data, to send them as one.
  constexpr size_t kBufferSize = 2 * kBlock + kImportPass;
  std::unique_ptr<uint8_t[]> first(new (std::nothrow) uint8_t[kBufferSize]);
  std::unique_ptr<uint8_t[]> second(new (std::nothrow) uint8_t[kBufferSize]);
  if (!first || !second) return report(OMBRIX_MSG_FILE_OPEN_FAILED, 0, 0);
  uint8_t* current = first.get();
  uint8_t* spare = second.get();
  struct Pass {
    PartFileReader::Status status = PartFileReader::Status::end;
    size_t length = 0;
    uint32_t entries = 0;
  };
  auto read_pass = [&reader](uint8_t* into) {
    Pass p;
    p.status = reader.next(into + 2 * kBlock, kImportPass, &p.length, &p.entries);
    return p;
  };
  Pass ahead;
  bool readingAhead = false;
  BackgroundJob io;  // last, so that it has finished before the rest goes

  uint32_t state = g::TRANSFER_START;
  uint32_t sent = 0;
  int startAttempts = 0;
  for (;;) {
    Pass pass;
    pass.status = PartFileReader::Status::ok;
    if (state == g::TRANSFER_DATA) {
      if (readingAhead) {
        io.wait();
        readingAhead = false;
        pass = ahead;
        std::swap(current, spare);
      } else {
        pass = read_pass(current);
      }
      if (pass.status == PartFileReader::Status::ok) {
        readingAhead = true;
        io.run([&ahead, &read_pass, into = spare] { ahead = read_pass(into); });
      }
      switch (pass.status) {
        case PartFileReader::Status::ok: break;
        case PartFileReader::Status::end: state = g::TRANSFER_END; break;
        case PartFileReader::Status::bad_marks: return report(OMBRIX_MSG_BAD_ENTRY_MARKS, 0, 0);
        // A missing part would leave the gate with half a list that looks whole.
        case PartFileReader::Status::open_failed: return report(OMBRIX_MSG_FILE_OPEN_FAILED, 0, 0);
      }
    }
    if (state == g::TRANSFER_END) return report(OMBRIX_MSG_TRANSFER_DONE, 0, 0);

    const size_t length = pass.length;
    uint8_t head[kHead];
    put_head(head, g::CMD_LIST_IMPORT, static_cast<uint32_t>(2 * kBlock + length));
    if (!send_block(fd, head, kHead, stop, timing)) return report(OMBRIX_MSG_TRANSFER_HEADER_FAILED, 0, 0);
    g::encode_transfer_block({state, static_cast<uint32_t>(kBlock + length), 0}, current);
    g::encode_transfer_block({0, static_cast<uint32_t>(length), 0}, current + kBlock);
    if (!send_block(fd, current, 2 * kBlock + length, stop, timing))
      return report(OMBRIX_MSG_TRANSFER_BLOCK_FAILED, 0, 0);

    uint8_t answer[kHead + 2 * kBlock];
    const bool whole = recv_block(fd, answer, sizeof answer, stop, timing) == static_cast<ssize_t>(sizeof answer);
    const g::TransferBlock verdict = g::decode_transfer_block(answer + kHead + kBlock);
    if (state == g::TRANSFER_START) {
      if (whole && verdict.word8 < reader.total()) {
        return report(OMBRIX_MSG_IMPORT_REFUSED, static_cast<int32_t>(verdict.word8),
                      static_cast<int32_t>(reader.total()));
      }
      if (whole && verdict.word0 == g::TRANSFER_GO_AHEAD) {
        state = g::TRANSFER_DATA;
      } else if (++startAttempts >= kMaxStartAttempts || (stop != nullptr && stop->requested())) {
        return report(OMBRIX_MSG_TRANSFER_BLOCK_FAILED, 0, 0);
      }
      continue;
    }
    // A gate that does not answer a data message has not taken it.
    if (!whole) return report(OMBRIX_MSG_TRANSFER_BLOCK_FAILED, 0, 0);
    if (verdict.word0 == g::TRANSFER_REFUSED) return report(OMBRIX_MSG_IMPORT_REFUSED, 0, 0);
    sent += pass.entries;
    report(OMBRIX_MSG_IMPORT_PROGRESS, static_cast<int32_t>(reader.total()), static_cast<int32_t>(sent));
  }
}

}  // namespace ombrix
