// The simulated gate against a minimal SDK written here from the wire formats:
// enough to show that the gate frames, answers and stops correctly, so that
// failures in the SDK's own tests point at the SDK.
#include "devsim/gate/gate_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "devsim/gate/gate_io.h"
#include "platform/address.h"
#include "platform/socket.h"

namespace {

namespace w = protocol::gate;
using devsim::gate::GateDevice;
using devsim::gate::GateDeviceConfig;
using devsim::gate::GateFault;
using devsim::gate::IoResult;

// Upper limit for every read, write, accept and connect wait in these tests.
constexpr int WAIT_MS = 5000;

// A stop signal that nothing raises, so the I/O helpers end only on data, close or timeout. As a
// function-local static it is built on first use and shared.
platform::StopSignal& never() {
    static platform::StopSignal s;
    return s;
}

// Returns exactly n bytes, or an empty vector on any failure, with the reason in result when asked
// for. When n is 0 the result is empty either way.
std::vector<std::uint8_t> read_bytes(int fd, std::size_t n, IoResult* result = nullptr) {
    std::vector<std::uint8_t> out(n);
    const IoResult r = devsim::gate::read_exact(fd, out, never(), WAIT_MS);
    if (result) *result = r;
    if (r != IoResult::ok) out.clear();
    return out;
}

// True only when every byte was written within WAIT_MS.
bool write_bytes(int fd, std::span<const std::uint8_t> bytes) {
    return devsim::gate::write_all(fd, bytes, never(), WAIT_MS) == IoResult::ok;
}

// A listener on an ephemeral loopback port standing in for the SDK.
struct FakeSdkListener {
    platform::Socket listener;
    std::uint16_t port = 0;

    FakeSdkListener() {
        const auto at = platform::make_endpoint_v4(0x7F000001, 0);
        listener = platform::tcp_listen(at.get(), at.length, 8, true);
        platform::Endpoint bound;
        bound.length = sizeof bound.storage;
        ::getsockname(listener.fd(), bound.get(), &bound.length);
        port = bound.port();
    }

    // Waits up to WAIT_MS for a connection and returns an invalid Socket when none comes.
    platform::Socket accept() {
        if (platform::wait_readable(listener.fd(), WAIT_MS) != 1) return {};
        return platform::Socket(platform::accept_connection(listener.fd(), nullptr, nullptr));
    }
};

struct Message {
    w::COMM_HEADER_S header;
    std::vector<std::uint8_t> payload;
};

// Reads the fixed-size header and then exactly header.length payload bytes. If the header read
// fails, the Message stays default. If the payload read fails, its payload is empty even though
// the header announced bytes.
Message read_message(int fd) {
    Message m;
    const auto head = read_bytes(fd, w::COMM_HEADER_SIZE);
    if (head.empty()) return m;
    m.header = w::decode_comm_header(head.data());
    if (m.header.length > 0) m.payload = read_bytes(fd, static_cast<std::size_t>(m.header.length));
    return m;
}

// The header and payload are joined into one buffer so that a single write sends them in order.
bool send_message(int fd, const w::COMM_HEADER_S& h, std::span<const std::uint8_t> payload = {}) {
    std::vector<std::uint8_t> bytes(w::COMM_HEADER_SIZE);
    w::encode_comm_header(h, bytes.data());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return write_bytes(fd, bytes);
}

GateDeviceConfig config_for(std::uint16_t sdk_port) {
    GateDeviceConfig cfg;
    cfg.sdk_port = sdk_port;
    cfg.user_name = "admin";
    cfg.password = "pw";
    return cfg;
}

// The gate connects in, logs on with its 260-byte record, and takes the answer.
platform::Socket accept_logged_on(FakeSdkListener& sdk, GateDevice& gate) {
    EXPECT_TRUE(gate.connect());
    platform::Socket s = sdk.accept();
    EXPECT_TRUE(s.valid());
    const Message logon = read_message(s.fd());
    EXPECT_TRUE(logon.header.marks_ok());
    EXPECT_EQ(logon.header.command, w::CMD_LOGON);
    EXPECT_EQ(logon.payload.size(), w::LogonRecord::SIZE);
    // The fake SDK accepts the logon, and wait_logon_answer must report the same RET_SUCCESS the
    // gate read back.
    send_message(s.fd(), w::make_comm_header(w::CMD_LOGON, 0, w::RET_SUCCESS));
    EXPECT_EQ(gate.wait_logon_answer(WAIT_MS), std::optional<std::uint16_t>(w::RET_SUCCESS));
    return s;
}

TEST(GateSession, AnswersRequestsAndHeartbeatsOnTheConnectedInSession) {
    FakeSdkListener sdk;
    GateDevice gate(config_for(sdk.port));
    gate.store().seed_persons(3, 100);
    auto s = accept_logged_on(sdk, gate);

    auto del = w::make_comm_header(w::CMD_DEL_PERSON_FLAGGED);
    // param1 names the person to delete, here number 2 of the three seeded.
    del.param1 = 2;
    ASSERT_TRUE(send_message(s.fd(), del));
    const Message deleted = read_message(s.fd());
    EXPECT_EQ(deleted.header.command, w::CMD_DEL_PERSON_FLAGGED);
    EXPECT_EQ(deleted.header.result, w::RET_SUCCESS);
    EXPECT_FALSE(gate.store().person(2).has_value());
    // Besides answering, the gate records each message it handled, and wait_message finds the
    // delete among them.
    ASSERT_TRUE(gate.wait_message(w::CMD_DEL_PERSON_FLAGGED, WAIT_MS).has_value());

    ASSERT_TRUE(send_message(s.fd(), w::make_comm_header(w::CMD_IMPORT_REQ_COUNT)));
    const Message count = read_message(s.fd());
    // After deleting one of the three persons, the count answer carries 2 in param1 and no
    // payload.
    EXPECT_EQ(count.header.param1, 2);
    EXPECT_TRUE(count.payload.empty());

    ASSERT_TRUE(send_message(s.fd(), w::make_comm_header(w::CMD_HEARTBEAT)));
    EXPECT_EQ(read_message(s.fd()).header.command, w::CMD_HEARTBEAT);

    // A pushed event record arrives whole: type word, record, both attachments.
    const auto event = devsim::gate::make_event(7, 300);
    ASSERT_TRUE(gate.push_event_record(event));
    const Message push = read_message(s.fd());
    EXPECT_EQ(push.header.command, w::CMD_EVENT_PUSH);
    // The push carries a four-byte type word, a 576-byte record, the 300-byte attachment from
    // make_event, and a second attachment of 150 bytes.
    ASSERT_EQ(push.payload.size(), 4 + 576 + 300 + 150);
    EXPECT_EQ(w::load_u32(push.payload.data()), w::EVENT_PUSH_RECORD);
    // The record's word at offset 540 carries the 300 given to make_event.
    EXPECT_EQ(w::load_u32(push.payload.data() + 4 + 540), 300u);
}

TEST(GateSession, SearchPagesWalkTheStoreAndEndEmpty) {
    FakeSdkListener sdk;
    GateDevice gate(config_for(sdk.port));
    gate.store().seed_persons(12, 40);
    auto s = accept_logged_on(sdk, gate);

    w::SearchCondition condition;
    condition.set_type(0);
    ASSERT_TRUE(send_message(s.fd(), w::make_comm_header(w::CMD_SEARCH_ALL, 256), condition.bytes));
    const Message summary = read_message(s.fd());
    // The first payload word of the search answer is the number of matching records, which is all
    // 12 persons.
    EXPECT_EQ(w::load_u32(summary.payload.data()), 12u);

    std::size_t records = 0;
    for (int page = 0; page < 3; ++page) {
        ASSERT_TRUE(send_message(s.fd(), w::make_comm_header(w::CMD_READ_DATA_ITEM, 32), std::vector<std::uint8_t>(32)));
        const Message results = read_message(s.fd());
        const auto persons = devsim::gate::parse_persons(results.payload);
        ASSERT_TRUE(persons.has_value());
        records += persons->size();
        // Only the total over the pages and the empty third page are checked, not how many records
        // each page holds.
        if (page == 2) {
            EXPECT_TRUE(results.payload.empty()) << "the walk ends with an empty page";
        }
    }
    EXPECT_EQ(records, 12u);
}

TEST(GateSession, ListExportAnswersThenSendsNumberedParts) {
    FakeSdkListener sdk;
    GateDeviceConfig cfg = config_for(sdk.port);
    // With two entries per message and three persons, the export comes in two parts of two entries
    // and one entry; no delay between parts keeps the test fast.
    cfg.export_entries_per_message = 2;
    cfg.export_part_delay_ms = 0;
    GateDevice gate(cfg);
    gate.store().seed_persons(3, 10);
    auto s = accept_logged_on(sdk, gate);

    ASSERT_TRUE(send_message(s.fd(), w::make_comm_header(w::CMD_LIST_EXPORT_DATA)));
    const Message answer = read_message(s.fd());
    EXPECT_EQ(answer.header.command, w::CMD_LIST_EXPORT_DATA);
    EXPECT_EQ(answer.header.result, w::RET_SUCCESS);
    EXPECT_EQ(answer.header.valueB, 0) << "the answer must not read as a last part";
    for (std::int32_t part = 1; part <= 2; ++part) {
        const Message m = read_message(s.fd());
        // valueA numbers the part from 1 and valueB gives the total number of parts, which is why
        // the answer itself must carry valueB 0.
        EXPECT_EQ(m.header.valueA, part);
        EXPECT_EQ(m.header.valueB, 2);
        EXPECT_EQ(m.payload.size(), (part == 1 ? 2u : 1u) * w::LIST_ENTRY_SIZE);
    }
}

TEST(GateSession, FaultsReachTheWireAsConfigured) {
    FakeSdkListener sdk;
    GateDevice gate(config_for(sdk.port));
    auto s = accept_logged_on(sdk, gate);

    // A count of 1 corrupts the marks of exactly one outgoing message; the answer after it is
    // normal again.
    gate.set_session_fault(GateFault::wrong_marks, 1);
    ASSERT_TRUE(send_message(s.fd(), w::make_comm_header(w::CMD_OPEN_DOOR)));
    EXPECT_FALSE(read_message(s.fd()).header.marks_ok());
    ASSERT_TRUE(send_message(s.fd(), w::make_comm_header(w::CMD_OPEN_DOOR)));
    EXPECT_TRUE(read_message(s.fd()).header.marks_ok()) << "a one-shot fault hits one message";

    // Half of the snapshot, then the connection ends.
    gate.set_session_fault(GateFault::disconnect_mid_message, 1);
    ASSERT_TRUE(send_message(s.fd(), w::make_comm_header(w::CMD_GET_SNAP_PICTURE)));
    const auto head = read_bytes(s.fd(), w::COMM_HEADER_SIZE);
    ASSERT_FALSE(head.empty());
    // The header still announces the full length, but the stream closes before that many bytes
    // arrive, so the rest reads as closed.
    const auto announced = static_cast<std::size_t>(w::decode_comm_header(head.data()).length);
    IoResult rest = IoResult::ok;
    read_bytes(s.fd(), announced, &rest);
    EXPECT_EQ(rest, IoResult::closed);
    EXPECT_TRUE(gate.wait_disconnected(WAIT_MS));
}

TEST(GateSession, StopsPromptlyWhateverThePeerDoes) {
    FakeSdkListener sdk;
    GateDeviceConfig cfg = config_for(sdk.port);
    // With a 60 s I/O timeout, a prompt return from stop can only come from the stop itself.
    cfg.io_timeout_ms = 60000;  // only the stop may end the waits below
    GateDevice gate(cfg);
    auto s = accept_logged_on(sdk, gate);
    ASSERT_TRUE(gate.serve());

    // A per-request client that sends half a header and then nothing.
    platform::Socket client(platform::make_socket(AF_INET, SOCK_STREAM));
    const auto at = platform::make_endpoint_v4(0x7F000001, gate.serve_port());
    ASSERT_EQ(platform::connect_with_timeout(client.fd(), at.get(), at.length, WAIT_MS), platform::ConnectStatus::ok);
    // Eighty zero bytes stand for half a request header, leaving the gate blocked reading the
    // rest.
    const std::uint8_t half[80] = {};
    ASSERT_TRUE(write_bytes(client.fd(), half));
    // An announced session payload that never comes.
    ASSERT_TRUE(send_message(s.fd(), w::make_comm_header(w::CMD_ADD_PERSON, 1000)));
    // No answer within 200 ms shows the gate is still waiting for the 1000 announced payload
    // bytes.
    ASSERT_EQ(platform::wait_readable(s.fd(), 200), 0);

    const auto begin = std::chrono::steady_clock::now();
    gate.stop();
    // stop has to interrupt both stalled reads well within 3 s.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
    EXPECT_FALSE(gate.connected());
}

// One per-request exchange: request header with credentials and payload out,
// everything the gate sends back until it closes.
std::vector<std::uint8_t> per_request(std::uint16_t port, std::uint32_t command, std::string_view password,
                                      std::span<const std::uint8_t> payload = {}) {
    platform::Socket c(platform::make_socket(AF_INET, SOCK_STREAM));
    const auto at = platform::make_endpoint_v4(0x7F000001, port);
    if (platform::connect_with_timeout(c.fd(), at.get(), at.length, WAIT_MS) != platform::ConnectStatus::ok) return {};
    w::REQUEST_HEADER_S h;
    h.command = command;
    h.length = static_cast<std::uint32_t>(payload.size());
    h.set_user_name("admin");
    h.set_password(password);
    const auto head = w::encode_request_header(h);
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    if (!write_bytes(c.fd(), bytes)) return {};
    std::vector<std::uint8_t> reply;
    std::uint8_t chunk[4096];
    while (platform::wait_readable(c.fd(), WAIT_MS) == 1) {
        const ssize_t n = platform::recv_some(c.fd(), chunk, sizeof chunk);
        if (n <= 0) break;
        reply.insert(reply.end(), chunk, chunk + n);
    }
    return reply;
}

TEST(GateRequests, CredentialsDecideAndInnerHeadersCarryResults) {
    // Port 1 is only the SDK address in the config; this test never calls connect, so nothing
    // dials it.
    GateDevice gate(config_for(1));
    gate.store().seed_persons(2, 100);
    ASSERT_TRUE(gate.serve());
    std::vector<std::uint8_t> ask(32);
    // The inner request is an unmarked header with the person number 2 as its parameter, sent as
    // the 32-byte payload.
    w::encode_comm_header(w::make_unmarked_header(w::CMD_GET_USER_INFO, 0, 2), ask.data());

    const auto granted = per_request(gate.serve_port(), w::CMD_GET_USER_INFO, "pw", ask);
    // The reply is the 44-byte reply header, the 32-byte inner header, and 612 payload bytes,
    // which is the inner length checked below.
    ASSERT_EQ(granted.size(), 44u + 32u + 512u + 100u);
    EXPECT_EQ(w::decode_reply_header(granted.data()).mark, w::REQUEST_MARK);
    const auto inner = w::decode_comm_header(granted.data() + 44);
    EXPECT_EQ(inner.result, w::RET_SUCCESS);
    EXPECT_EQ(inner.length, 612);
    // Offset 76 is 44 plus 32, the first word of the returned record.
    EXPECT_EQ(w::load_u32(granted.data() + 76), 2u) << "person number of the record";

    const auto refused = per_request(gate.serve_port(), w::CMD_GET_USER_INFO, "wrong", ask);
    // A wrong password still gets the two headers, with RET_ERROR as the inner result and no
    // record.
    ASSERT_EQ(refused.size(), 44u + 32u);
    EXPECT_EQ(w::decode_comm_header(refused.data() + 44).result, w::RET_ERROR);
    // No result word to refuse with: the gate hangs up without a reply.
    EXPECT_TRUE(per_request(gate.serve_port(), w::CMD_FACE_PICTURE_OPEN_DOOR, "wrong").empty());
    // Both requests with the wrong password are counted, including the one that got no reply.
    EXPECT_EQ(gate.refused_requests(), 2u);

    // The earlier request with the right password is recorded as authorised.
    const auto request = gate.wait_request(w::CMD_GET_USER_INFO, WAIT_MS);
    ASSERT_TRUE(request.has_value());
    EXPECT_TRUE(request->authorised);
}

TEST(GateRequests, ReplyFaults) {
    GateDevice gate(config_for(1));
    ASSERT_TRUE(gate.serve());
    struct Case {
        GateFault fault;
        std::size_t bytes;  // what arrives of the 44 + 512 byte reply to command 5
    };
    const Case cases[] = {
        {GateFault::no_reply, 0},
        {GateFault::disconnect_mid_message, 22},
        {GateFault::short_payload, 44 + 256},
        {GateFault::wrong_marks, 44 + 512},
    };
    for (const auto& c : cases) {
        // Each fault is armed for one request, and the request that follows consumes it.
        gate.set_request_fault(c.fault, 1);
        const auto reply = per_request(gate.serve_port(), 5, "pw");
        EXPECT_EQ(reply.size(), c.bytes) << static_cast<int>(c.fault);
        if (c.fault == GateFault::wrong_marks && !reply.empty()) {
            EXPECT_NE(w::load_u32(reply.data()), w::REQUEST_MARK);
        }
    }
    // After all four one-shot faults are used up, command 5 gets its full reply again.
    EXPECT_EQ(per_request(gate.serve_port(), 5, "pw").size(), 44u + 512u) << "faults were one-shot";
}

TEST(GateRequests, ListExportCarriesEveryPersonAndImportReplacesThem) {
    GateDeviceConfig cfg = config_for(1);
    cfg.export_entries_per_message = 2;
    GateDevice gate(cfg);
    gate.store().seed_persons(5, 70000);  // longer than an entry holds: cut to fit
    ASSERT_TRUE(gate.serve());

    platform::Socket c(platform::make_socket(AF_INET, SOCK_STREAM));
    const auto at = platform::make_endpoint_v4(0x7F000001, gate.serve_port());
    ASSERT_EQ(platform::connect_with_timeout(c.fd(), at.get(), at.length, WAIT_MS), platform::ConnectStatus::ok);
    w::REQUEST_HEADER_S h;
    h.command = w::CMD_LIST_EXPORT;
    h.set_user_name("admin");
    h.set_password("pw");
    ASSERT_TRUE(write_bytes(c.fd(), w::encode_request_header(h)));
    ASSERT_EQ(w::decode_reply_header(read_bytes(c.fd(), 44).data()).command, w::CMD_LIST_EXPORT);

    std::vector<std::uint8_t> list;
    std::uint32_t announced = 0;
    for (;;) {
        // Each export message starts with a 44-byte reply header and two 40-byte transfer blocks,
        // at offsets 44 and 84.
        const auto head = read_bytes(c.fd(), 44 + 80);
        ASSERT_FALSE(head.empty());
        const auto a = w::decode_transfer_block(head.data() + 44);
        const auto b = w::decode_transfer_block(head.data() + 84);
        // TRANSFER_END carries no data and gets no acknowledgement, so the loop leaves before the
        // ack is sent.
        if (a.word0 == w::TRANSFER_END) break;
        // The first block's word4 counts that block's 40 bytes plus the data, so the data alone is
        // word4 minus 40.
        const auto data = read_bytes(c.fd(), a.word4 - 40);
        if (a.word0 == w::TRANSFER_START) announced = b.word8;
        if (a.word0 == w::TRANSFER_DATA) {
            EXPECT_EQ(data.size(), b.word8 * w::LIST_ENTRY_SIZE);
            list.insert(list.end(), data.begin(), data.end());
        }
        // Every message other than the end is acknowledged with a reply header and one block
        // saying TRANSFER_ACK_STORED; the gate sends the next message only after the ack.
        std::vector<std::uint8_t> ack(84);
        w::REPLY_HEADER_S ah;
        ah.command = w::CMD_LIST_EXPORT;
        ah.length = 40;
        w::encode_reply_header(ah, ack.data());
        w::encode_transfer_block({w::TRANSFER_ACK_STORED, 0, 0}, ack.data() + 44);
        ASSERT_TRUE(write_bytes(c.fd(), ack));
    }
    c.close();
    EXPECT_EQ(announced, 5u);
    ASSERT_EQ(list.size(), 5 * w::LIST_ENTRY_SIZE);

    // Import the same list back into an emptied gate, in one data message.
    const auto before = gate.store().persons();
    // The store is emptied and given one different person, so the later size and number checks
    // show the old content gone rather than merged.
    gate.store().clear_persons();
    gate.store().seed_persons(1, 10, 99);
    platform::Socket d(platform::make_socket(AF_INET, SOCK_STREAM));
    ASSERT_EQ(platform::connect_with_timeout(d.fd(), at.get(), at.length, WAIT_MS), platform::ConnectStatus::ok);
    h.command = w::CMD_LIST_IMPORT;
    ASSERT_TRUE(write_bytes(d.fd(), w::encode_request_header(h)));
    ASSERT_EQ(read_bytes(d.fd(), 44).size(), 44u);
    // The list is imported as a START message without data followed by one DATA message holding
    // all five entries.
    for (std::uint32_t state : {w::TRANSFER_START, w::TRANSFER_DATA}) {
        const std::size_t data = state == w::TRANSFER_DATA ? list.size() : 0;
        std::vector<std::uint8_t> msg(44 + 80);
        w::REPLY_HEADER_S mh;
        mh.command = w::CMD_LIST_IMPORT;
        mh.length = static_cast<std::uint32_t>(80 + data);
        w::encode_reply_header(mh, msg.data());
        // The first block gives the state and the length of 40 plus data, and the second block
        // gives the data size.
        w::encode_transfer_block({state, static_cast<std::uint32_t>(40 + data), 0}, msg.data() + 44);
        w::encode_transfer_block({0, static_cast<std::uint32_t>(data), 0}, msg.data() + 84);
        if (data) msg.insert(msg.end(), list.begin(), list.end());
        ASSERT_TRUE(write_bytes(d.fd(), msg));
        // Each message is answered with 124 bytes. The word at offset 84 must be
        // TRANSFER_GO_AHEAD, and the word at 92, a capacity, must allow at least the five entries.
        const auto answer = read_bytes(d.fd(), 124);
        ASSERT_EQ(answer.size(), 124u);
        EXPECT_EQ(w::load_u32(answer.data() + 84), w::TRANSFER_GO_AHEAD);
        EXPECT_GE(w::load_u32(answer.data() + 92), 5u) << "capacity";
    }
    d.close();
    const auto after = gate.store().persons();
    ASSERT_EQ(after.size(), before.size()) << "the imported list replaces the old one";
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].number(), before[i].number());
        EXPECT_EQ(after[i].record.text(w::PersonRecord::TEXTS[3]), before[i].record.text(w::PersonRecord::TEXTS[3]));
        // The 70000-byte seed pictures were cut to fit one list entry, so each one comes back at
        // LIST_ENTRY_BODY_SIZE minus 8.
        EXPECT_EQ(after[i].picture.size(), w::LIST_ENTRY_BODY_SIZE - 8);
    }
}

// ombrix-gate-device itself, as an integrator starts it, with its stderr in
// a pipe. Ended (and reaped) by its pid when the test is done with it.
class GateDeviceProgram {
public:
    // The program path is put in front as argv[0]. The char pointers point into args, which lives
    // for the whole constructor.
    explicit GateDeviceProgram(std::vector<std::string> args) {
        args.insert(args.begin(), OMBRIX_GATE_DEVICE_PROGRAM);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int err[2];
        // O_CLOEXEC keeps both pipe ends out of the program; the dup2 action gives it only a
        // stderr copy of the write end. If the pipe fails, pid_ stays -1 and running reports
        // false.
        if (::pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(err[1]);
        err_ = platform::Socket(err[0]);
    }
    ~GateDeviceProgram() { stop(); }
    bool running() const { return pid_ > 0; }

    // Waits until the program's stderr holds `text`.
    bool wait_for(std::string_view text, int timeout_ms = WAIT_MS) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (said_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return false;
        }
        return true;
    }

    // Stops it as Ctrl-C would; its exit status as exit_status() gives it.
    int stop() {
        // SIGTERM asks the program to end, and exit_status then collects its output and its
        // status.
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        return exit_status();
    }

    // Waits for it to end by itself, keeping whatever it said on the way
    // out. Its exit status; -1 when a signal ended it or it had to be killed.
    int exit_status() {
        if (pid_ <= 0) return -1;
        // Drains stderr until end of file or WAIT_MS of silence, so that farewell messages end up
        // in said_.
        while (read_some(WAIT_MS)) {
        }
        // Its stderr has closed: it exits now, and is killed if it does not.
        int status = 0;
        pid_t ended = 0;
        // Polls every 10 ms for about WAIT_MS in total; a program still alive after that is killed
        // and reaped, and its status is reported as -1.
        for (int waited = 0; ended == 0 && waited < WAIT_MS; waited += 10) {
            ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            status = -1;
        }
        // Once reaped, pid_ is cleared, so the stop in the destructor does nothing after an
        // explicit stop or exit_status.
        pid_ = -1;
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& said() const { return said_; }

private:
    // False at the end of the output or when nothing came in time.
    bool read_some(int timeout_ms) {
        // An unset err_, meaning the pipe was never made, reads as end of output.
        if (!err_ || platform::wait_readable(err_.fd(), timeout_ms) != 1) return false;
        char chunk[512];
        const ssize_t n = ::read(err_.fd(), chunk, sizeof chunk);
        if (n <= 0) return false;
        said_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    platform::Socket err_;
    std::string said_;
};

// The port a program serving per-request connections announced.
std::uint16_t served_port(GateDeviceProgram& program) {
    const std::string_view intro = "serving per-request connections on 127.0.0.1 port ";
    // Waiting for " (user" as well ensures the whole port number has arrived. stoul then stops at
    // the first non-digit, so "port 40123 (user" gives 40123.
    if (!program.wait_for(intro) || !program.wait_for(" (user")) return 0;
    return static_cast<std::uint16_t>(std::stoul(program.said().substr(program.said().find(intro) + intro.size())));
}

TEST(GateDeviceProgram, FaultSwitchesOnTheCommandLineTakeEffect) {
    struct Case {
        const char* fault;
        std::size_t first;   // what arrives of the 44 + 512 byte reply to command 5
        bool firstMarkOk;
        std::size_t second;
    };
    const Case cases[] = {
        {"wrong-marks,on=request,count=1", 44 + 512, false, 44 + 512},
        {"no-reply", 0, false, 0},
        {"no-reply,on=session", 44 + 512, true, 44 + 512},
    };
    for (const Case& c : cases) {
        // --no-connect leaves the SDK alone, and port 0 lets the program pick a free port, which
        // it then announces.
        GateDeviceProgram program({"--no-connect", "--serve", "127.0.0.1:0", "--fault", c.fault});
        ASSERT_TRUE(program.running());
        const std::uint16_t port = served_port(program);
        ASSERT_NE(port, 0) << program.said();
        const auto first = per_request(port, 5, "admin");
        EXPECT_EQ(first.size(), c.first) << c.fault;
        if (!first.empty()) {
            EXPECT_EQ(w::load_u32(first.data()) == w::REQUEST_MARK, c.firstMarkOk) << c.fault;
        }
        // The second request shows whether the fault from the command line was one-shot or
        // lasting, and whether it applies to per-request connections.
        EXPECT_EQ(per_request(port, 5, "admin").size(), c.second) << c.fault;
    }
}

TEST(GateDeviceProgram, SwitchesItCannotReadAreRefused) {
    for (const char* fault : {"bogus", "silence,on=both", "silence,count=0", "silence,"}) {
        GateDeviceProgram program({"--no-connect", "--serve", "127.0.0.1:0", "--fault", fault});
        ASSERT_TRUE(program.running());
        // For each of these switches the program must name the unreadable --fault value and exit
        // with status 2.
        EXPECT_TRUE(program.wait_for(std::string("cannot read --fault ") + fault)) << program.said();
        EXPECT_EQ(program.exit_status(), 2) << fault;
    }
}

// The SDK's port is taken but not listened on, so every connect is refused
// until the test starts listening there.
TEST(GateDeviceProgram, UnreachableSdkIsReportedOnceAndRetried) {
    const auto at = platform::make_endpoint_v4(0x7F000001, 0);
    platform::Socket sdk(platform::make_socket(AF_INET, SOCK_STREAM));
    // The port is bound but not listened on, so the program's connects are refused until listen is
    // called.
    ASSERT_EQ(::bind(sdk.fd(), at.get(), at.length), 0);
    platform::Endpoint bound;
    bound.length = sizeof bound.storage;
    ::getsockname(sdk.fd(), bound.get(), &bound.length);
    const std::string address = "127.0.0.1:" + std::to_string(bound.port());

    GateDeviceProgram program({"--sdk", address, "--reconnect-ms", "50"});
    ASSERT_TRUE(program.running());
    const std::string report = "cannot reach the SDK at " + address + " (Connection refused); retrying every 50 ms";
    EXPECT_TRUE(program.wait_for(report)) << program.said();

    // The program looks at its connects every 500 ms and shows nothing of
    // the retries it makes meanwhile: let two of its looks go by, so that a
    // report per look or per retry would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_EQ(::listen(sdk.fd(), 1), 0);
    // A pending connection shows the program kept retrying and reached the SDK once it listened.
    ASSERT_EQ(platform::wait_readable(sdk.fd(), WAIT_MS), 1) << "the gate stopped retrying";
    EXPECT_EQ(program.stop(), 0);
    std::size_t reports = 0;
    // Searching again from one past each match counts every separate report, and exactly one is
    // allowed.
    for (auto at = program.said().find("cannot reach"); at != std::string::npos;
         at = program.said().find("cannot reach", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << program.said();
}

}  // namespace
