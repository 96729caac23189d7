#pragma once
// One exchange with a gate's HTTP interface: a POST to "/action/<operator>"
// with a JSON body and Basic authorisation, answered by a JSON body. Every
// exchange has its own event loop and connection, released when it is over,
// so exchanges on different worker threads never share anything.

#include <cstddef>
#include <string>

struct cJSON;

// What an exchange needs of a device record.
struct GateTarget {
    std::string address;  // host, host:port, [v6]:port
    std::string userName;
    std::string password;
};

// Connect, read and write time-out of every exchange.
constexpr int GATE_HTTP_TIMEOUT_SECONDS = 3;
// Largest answer read; a larger one fails the exchange. Pages of ten
// pictures of a few hundred KiB each stay far below it.
constexpr std::size_t GATE_ANSWER_LIMIT = 64u * 1024 * 1024;

struct GateReply {
    enum Status {
        skipped,   // no event loop or no connection could be made
        failed,    // refused, broken, timed out, too large, or an empty answer
        answered,  // body holds a non-empty answer
    };
    // Why an exchange gave no answer, so that the operator learns whether to
    // look at the cable, the gate or the credentials.
    enum Failure {
        none,
        badAddress,    // the address cannot be split into host and port
        noConnection,  // refused, unreachable or not resolvable
        timedOut,      // no answer within the time-out
        closed,        // the gate closed the connection without an answer
        tooLarge,      // the answer exceeded GATE_ANSWER_LIMIT
        emptyAnswer,   // an answer without a body
    };
    Status status = skipped;
    std::string body;
    Failure failure = none;
    int httpStatus = 0;  // 0 when there was no answer
};

// "Basic " and the Base64 of "user:password".
std::string GateBasicAuthorization(const std::string& userName, const std::string& password);

// The JSON text sent for a body: the library's formatted rendering.
std::string RenderGateBody(const cJSON* body);

// Performs one exchange on the calling thread and returns when it is over.
// body may be null (GetSysParam sends none; the headers still go).
GateReply SendGateRequest(const GateTarget& target, const std::string& op, const cJSON* body);
