// Batched person import end to end, over both kinds of session: when a
// batch goes out, what it holds, and what the end of an import does with it.
#include <cstring>
#include <string>
#include <vector>

#include "gate_sdk_fixture.h"

using namespace gate_sdk_test;
using devsim::gate::GateReply;
using devsim::gate::GateRequest;

namespace {

// One million bytes, not 1 MiB. Each queued person takes 512 record bytes plus its picture.
constexpr size_t kMegaPicture = 1000000;

OMBRIX_PERSON_RECORD person(uint32_t number, uint32_t pictureLength) {
  OMBRIX_PERSON_RECORD p{};
  // Copied in host byte order into the first four bytes. The simulated gate files the person under
  // this number.
  std::memcpy(p.bytes0, &number, sizeof number);  // the simulated gate's person number
  std::snprintf(p.text256, sizeof p.text256, "Person %u", number);
  p.pictureLength = pictureLength;
  return p;
}

// A reply with only a result word and no data, used to make the gate accept or refuse a batch.
GateReply ack(uint16_t result) {
  GateReply r;
  r.send = true;
  r.result = result;
  return r;
}

using OmbrixApiPersonImport = GateSdkTest;

}  // namespace

TEST_F(OmbrixApiPersonImport, TheEleventhMegabytePictureSendsTheBatchBeforeItIsQueued) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  const std::vector<uint8_t> picture(kMegaPicture, 0xA5);
  ASSERT_EQ(OMBRIX_ImportStart(h), 1);
  // Ten persons of 512 + 1,000,000 bytes each are still held as one batch, and nothing reaches the
  // gate.
  for (uint32_t n = 1; n <= 10; ++n) {
    const auto p = person(n, kMegaPicture);
    ASSERT_EQ(OMBRIX_ImportPerson(h, &p, picture.data()), 1);
  }
  EXPECT_FALSE(gate.wait_message(g::CMD_IMPORT_PERSON, 100));

  const auto eleventh = person(11, kMegaPicture);
  // Queuing the eleventh sends the ten already held, 10,005,120 bytes, before the eleventh is
  // added. The eleventh stays queued.
  ASSERT_EQ(OMBRIX_ImportPerson(h, &eleventh, picture.data()), 1);
  auto batch = gate.wait_message(g::CMD_IMPORT_PERSON, 2000);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->payload.size(), 10u * (512 + kMegaPicture));  // 10005120 bytes, without the eleventh
  EXPECT_EQ(gate.store().person_count(), 10u);

  // ImportEnd sends the remaining one-person batch and only then IMPORT_END.
  ASSERT_EQ(OMBRIX_ImportEnd(h), 1);
  batch = gate.wait_message(g::CMD_IMPORT_PERSON, 2000);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->payload.size(), 512 + kMegaPicture);
  EXPECT_TRUE(gate.wait_message(g::CMD_IMPORT_END, 2000));
  ASSERT_EQ(gate.store().person_count(), 11u);
  EXPECT_EQ(gate.store().person(11)->record.text(g::PersonRecord::TEXTS[3]), "Person 11");

  int32_t count = -1;
  EXPECT_EQ(OMBRIX_ImportReqCount(h, &count), 1);
  // The count covers all 11 persons from both batches.
  EXPECT_EQ(count, 11);
}

TEST_F(OmbrixApiPersonImport, AnEndAnsweredWith11KeepsTheBatchForTheNextEnd) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  const std::vector<uint8_t> picture(2000, 0x11);
  // No ImportStart is called, yet persons are still queued.
  for (uint32_t n = 1; n <= 3; ++n) {
    const auto p = person(n, 2000);
    ASSERT_EQ(OMBRIX_ImportPerson(h, &p, picture.data()), 1);
  }
  gate.set_responder(g::CMD_IMPORT_PERSON, [](const GateRequest&) { return ack(11); });
  // A batch refused with 11 makes ImportEnd return 11. The end message is not sent and the batch
  // stays queued.
  EXPECT_EQ(OMBRIX_ImportEnd(h), 11);
  auto first = gate.wait_message(g::CMD_IMPORT_PERSON, 2000);
  ASSERT_TRUE(first);
  EXPECT_FALSE(gate.wait_message(g::CMD_IMPORT_END, 200));

  gate.set_responder(g::CMD_IMPORT_PERSON, nullptr);
  EXPECT_EQ(OMBRIX_ImportEnd(h), 1);
  auto again = gate.wait_message(g::CMD_IMPORT_PERSON, 2000);
  ASSERT_TRUE(again);
  // The second end resends the same bytes and then sends the end.
  EXPECT_EQ(again->payload, first->payload);
  EXPECT_TRUE(gate.wait_message(g::CMD_IMPORT_END, 2000));
  EXPECT_EQ(gate.store().person_count(), 3u);

  // The queue is empty now: another end sends only the end.
  EXPECT_EQ(OMBRIX_ImportEnd(h), 1);
  EXPECT_FALSE(gate.wait_message(g::CMD_IMPORT_PERSON, 200));
}

TEST_F(OmbrixApiPersonImport, WhatCannotBeQueuedIsRefusedBeforeAnythingIsSent) {
  OMBRIX_HANDLE h = nullptr;
  GateDevice& gate = connect_gate(&h);
  const std::vector<uint8_t> picture(0x100000, 0);
  // Record and picture must fit the 1 MiB staging buffer together.
  const auto fits = person(1, 0x100000 - 512);
  const auto tooLong = person(2, 0x100000 - 511);
  EXPECT_EQ(OMBRIX_ImportPerson(h, &tooLong, picture.data()), -2);
  // A null picture, a null record or an unknown handle is refused with 2. None of these refused
  // calls queues anything.
  EXPECT_EQ(OMBRIX_ImportPerson(h, &fits, nullptr), 2);
  EXPECT_EQ(OMBRIX_ImportPerson(h, nullptr, picture.data()), 2);
  EXPECT_EQ(OMBRIX_ImportPerson(reinterpret_cast<OMBRIX_HANDLE>(0x1234), &fits, picture.data()), 2);
  ASSERT_EQ(OMBRIX_ImportPerson(h, &fits, picture.data()), 1);
  ASSERT_EQ(OMBRIX_ImportEnd(h), 1);
  auto batch = gate.wait_message(g::CMD_IMPORT_PERSON, 2000);
  ASSERT_TRUE(batch);
  // Only the fitting person was queued, so the batch is exactly 0x100000 bytes.
  EXPECT_EQ(batch->payload.size(), 0x100000u);
}

TEST_F(OmbrixApiPersonImport, LoggedOnBatchesGoOutAtFiveMegabytes) {
  GateDevice gate;
  ASSERT_TRUE(gate.serve());
  OMBRIX_HANDLE h = nullptr;
  ASSERT_EQ(OMBRIX_LogonServer("127.0.0.1", gate.serve_port(), "admin", "admin", &h), 1);
  gate.store().clear_persons();
  ASSERT_EQ(OMBRIX_ImportStart(h), 1);
  const std::vector<uint8_t> picture(kMegaPicture, 0x5A);
  // Over a logged-on session five one-megabyte persons are held, and the sixth sends them: 5 ×
  // 1,000,512 bytes.
  for (uint32_t n = 1; n <= 5; ++n) {
    const auto p = person(n, kMegaPicture);
    ASSERT_EQ(OMBRIX_ImportPerson(h, &p, picture.data()), 1);
  }
  EXPECT_FALSE(gate.wait_request(g::CMD_IMPORT_PERSON, 100));
  const auto sixth = person(6, kMegaPicture);
  ASSERT_EQ(OMBRIX_ImportPerson(h, &sixth, picture.data()), 1);
  auto batch = gate.wait_request(g::CMD_IMPORT_PERSON, 2000);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->payload.size(), 5u * (512 + kMegaPicture));

  ASSERT_EQ(OMBRIX_ImportEnd(h), 1);
  EXPECT_TRUE(gate.wait_request(g::CMD_IMPORT_PERSON, 2000));
  EXPECT_TRUE(gate.wait_request(g::CMD_IMPORT_END, 2000));
  EXPECT_EQ(gate.store().person_count(), 6u);
  int32_t count = -1;
  EXPECT_EQ(OMBRIX_ImportReqCount(h, &count), 1);
  EXPECT_EQ(count, 6);

  // A gate that refuses the last batch: the end stops there.
  const auto seventh = person(7, 100);
  ASSERT_EQ(OMBRIX_ImportPerson(h, &seventh, picture.data()), 1);
  gate.set_responder(g::CMD_IMPORT_PERSON, [](const GateRequest&) { return ack(2); });
  EXPECT_EQ(OMBRIX_ImportEnd(h), 2);
  EXPECT_FALSE(gate.wait_request(g::CMD_IMPORT_END, 200));
  OMBRIX_LogoffServer(h);
}
