// One exchange with a gate: the exact request the gate sees, and every way
// an exchange can fail.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <chrono>

#include "gate_sim_fixture.h"
#include "ombrixtool/core/gate_address.h"
#include "ombrixtool/core/gate_operations.h"
#include "raw_http_peer.h"

using namespace gate_sim;

// SplitGateAddress defaults the port to 80. A bracketed IPv6 literal may take ":port", and an
// unbracketed text with more than one colon is all host. A port must be all digits and within 1 to
// 65535, and an empty host, a missing closing bracket or text after the bracket other than ":port"
// is refused.
TEST(GateAddress, HostAndPort) {
    struct Case {
        const char* address;
        bool valid;
        const char* host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"192.168.1.20", true, "192.168.1.20", 80},
        {"192.168.1.20:8080", true, "192.168.1.20", 8080},
        {"gate.example:81", true, "gate.example", 81},
        {"[::1]:8080", true, "::1", 8080},
        {"[fe80::1]", true, "fe80::1", 80},
        {"fe80::1", true, "fe80::1", 80},  // several colons: a literal without port
        {"::1", true, "::1", 80},
        {"10.0.0.1:", false, "", 0},
        {"10.0.0.1:0", false, "", 0},
        {"10.0.0.1:65536", false, "", 0},
        {"10.0.0.1:80x", false, "", 0},
        {"[::1]8080", false, "", 0},
        {"[::1", false, "", 0},
        {":80", false, "", 0},
        {"", false, "", 0},
    };
    for (const Case& c : cases) {
        GateEndpoint endpoint;
        // ASSERT stops the test at the first mismatch, so an endpoint is only inspected after a
        // split that succeeded.
        ASSERT_EQ(SplitGateAddress(c.address, endpoint), c.valid) << c.address;
        if (c.valid) {
            EXPECT_EQ(endpoint.host, c.host) << c.address;
            EXPECT_EQ(endpoint.port, c.port) << c.address;
        }
    }
}

TEST(GateHttpClient, SendsExactlyTheRequestFrame) {
    // The status is not looked at: an error status with a body is an answer.
    RawHttpPeer peer("HTTP/1.1 500 Internal\r\nContent-Length: 7\r\n\r\nanswer!");
    SearchSpan span;
    ASSERT_TRUE(ParseLocalTime("2020-08-07 00:00:00", span.begin));
    ASSERT_TRUE(ParseLocalTime("2020-08-07 23:59:59", span.end));
    // The arguments appear in the body as DeviceID -5, BeginNO 100 and RequestCount 50, with
    // Picture 0. The negative identifier is passed through unchanged.
    JsonPtr body(MakeSearchPageBody(-5, span, 100, 50));
    const GateReply reply = SendGateRequest({peer.Address(), "admin", "pass"}, "SearchControl", body.get());
    EXPECT_EQ(reply.status, GateReply::answered);
    EXPECT_EQ(reply.body, "answer!");

    // The body is cJSON's formatted print, with tabs and newlines, and Content-Length counts
    // exactly those bytes.
    const std::string json =
        "{\n\t\"operator\":\t\"SearchControl\",\n\t\"info\":\t{\n\t\t\"DeviceID\":\t-5,\n"
        "\t\t\"BeginTime\":\t\"2020-08-07T00:00:00\",\n\t\t\"EndTime\":\t\"2020-08-07T23:59:59\",\n"
        "\t\t\"BeginNO\":\t100,\n\t\t\"RequestCount\":\t50,\n\t\t\"Picture\":\t0\n\t}\n}";
    // The request is a POST to /action/<operator> with Basic credentials of "user:password" in
    // base64.
    EXPECT_EQ(peer.Request(), "POST /action/SearchControl HTTP/1.1\r\n"
                              "Content-Type: application/json; charset=UTF-8\r\n"
                              "Connection: keep-alive\r\n"
                              "Authorization: Basic YWRtaW46cGFzcw==\r\n"
                              "Content-Length: " + std::to_string(json.size()) + "\r\n\r\n" + json);
}

TEST(GateHttpClient, GetSysParamSendsNoBodyAndAnEmptyPasswordStillAColon) {
    RawHttpPeer peer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
    // "{}" arrives as an answer but has no operator, so it is delivered yet not accepted.
    const DeviceIdOutcome outcome = FetchDeviceId({peer.Address(), "admin", ""});
    EXPECT_EQ(outcome.exchange, GateReply::answered);
    EXPECT_FALSE(outcome.accepted);
    EXPECT_EQ(peer.Request(), "POST /action/GetSysParam HTTP/1.1\r\n"
                              "Content-Type: application/json; charset=UTF-8\r\n"
                              "Connection: keep-alive\r\n"
                              "Authorization: Basic YWRtaW46\r\n"  // "admin:"
                              "Content-Length: 0\r\n\r\n");
}

// An empty body, a closed connection and an answer above the size limit each end in Failed() with
// no identifier.
TEST(GateHttpClient, ExchangesThatFail) {
    struct Case {
        const char* name;
        FaultKind kind;
    };
    const Case cases[] = {
        {"empty body", FaultKind::emptyBody},
        {"connection closed", FaultKind::closeConnection},
        {"answer above the limit", FaultKind::oversized},
    };
    for (const Case& c : cases) {
        FaultRule rule;
        rule.kind = c.kind;
        auto sim = StartSim(1, 0, {rule});
        ASSERT_TRUE(sim);
        const DeviceIdOutcome outcome = FetchDeviceId({sim->Address(), "admin", "123456"});
        EXPECT_TRUE(outcome.Failed()) << c.name;
        EXPECT_FALSE(outcome.deviceId) << c.name;
    }

    // Nothing listens on the port any more.
    std::string closedAddress;
    {
        // The simulator is destroyed at the end of this block, leaving its port closed for the
        // check below.
        auto sim = StartSim(1, 0);
        ASSERT_TRUE(sim);
        closedAddress = sim->Address();
    }
    EXPECT_TRUE(FetchDeviceId({closedAddress, "admin", "123456"}).Failed());

    // An address the client cannot even aim at is skipped, not failed.
    EXPECT_EQ(FetchDeviceId({"127.0.0.1:99999", "admin", "123456"}).exchange, GateReply::skipped);
}

TEST(GateHttpClient, AGateThatNeverAnswersFailsAfterThreeSeconds) {
    FaultRule silent;
    silent.kind = FaultKind::noAnswer;
    auto sim = StartSim(1, 0, {silent});
    ASSERT_TRUE(sim);
    const auto start = std::chrono::steady_clock::now();
    const DeviceIdOutcome outcome = FetchDeviceId({sim->Address(), "admin", "123456"});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(outcome.Failed());
    // A lower bound of 2900 ms leaves clock slack around the three-second time-out, and the 10 s
    // bound proves the wait ends.
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    EXPECT_LT(waited, std::chrono::seconds(10));
}

TEST(GateHttpClient, AnswersOfSeveralMegabytesAndIpv6Addresses) {
    // Pictures far beyond the old 1 MiB answer buffer.
    DatasetOptions options = Records(0, 8);
    options.pictureSide = 512;
    options.pictureNoise = true;
    auto sim = StartSim(GateDataset::Generate(options));
    ASSERT_TRUE(sim);
    SearchSpan span;
    ParseLocalTime("2020-08-07 00:00:00", span.begin);
    ParseLocalTime("2020-08-07 23:59:59", span.end);
    const ExportPageOutcome page =
        FetchExportPage({sim->Address(), "admin", "123456"}, 1, RECORD_KIND_CAPTURE, span, 0, 8);
    ASSERT_EQ(page.exchange, GateReply::answered);
    ASSERT_EQ(page.page.records.size(), 8u);
    std::size_t total = 0;
    for (const PictureRecord& record : page.page.records)
        total += record.snapPicinfo.value_or("").size();
    // Eight noisy 512-side pictures together must exceed 1049600 bytes, so the whole answer is
    // read however large it is.
    EXPECT_GT(total, 1049600u);

    auto v6 = StartSim(GateDataset::Generate(Records(1, 0)), {}, "::1");
    // The test is skipped, not failed, where the simulator cannot listen on the IPv6 loopback.
    if (!v6)
        GTEST_SKIP() << "no IPv6 loopback here";
    // An IPv6 simulator's address comes bracketed, as SplitGateAddress requires before a port.
    ASSERT_EQ(v6->Address().front(), '[');
    EXPECT_EQ(FetchDeviceId({v6->Address(), "admin", "123456"}).deviceId, 1);
}
