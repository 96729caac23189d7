#include "ombrixtool/core/gate_http_client.h"

#include <cjson/cJSON.h>
#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>

#include <signal.h>

#include <memory>

#include "ombrixtool/core/gate_address.h"
#include "platform/base64.h"

namespace {

struct BaseDeleter {
    void operator()(event_base* base) const { event_base_free(base); }
};
struct ConnectionDeleter {
    void operator()(evhttp_connection* connection) const { evhttp_connection_free(connection); }
};

struct Exchange {
    event_base* base = nullptr;
    GateReply reply{GateReply::failed, {}, GateReply::noConnection, 0};
};

// libevent names the cause of a failed request here, before the completion
// callback; a connection that never came up gets no call at all.
void OnRequestError(evhttp_request_error error, void* arg) {
    auto* exchange = static_cast<Exchange*>(arg);
    switch (error) {
    case EVREQ_HTTP_TIMEOUT: exchange->reply.failure = GateReply::timedOut; break;
    case EVREQ_HTTP_DATA_TOO_LONG: exchange->reply.failure = GateReply::tooLarge; break;
    default: exchange->reply.failure = GateReply::closed; break;
    }
}

void OnRequestDone(evhttp_request* request, void* arg) {
    auto* exchange = static_cast<Exchange*>(arg);
    // libevent reports a failed request either without a request or with
    // response code 0; both mean there is no answer.
    if (request != nullptr && evhttp_request_get_response_code(request) != 0) {
        exchange->reply.httpStatus = evhttp_request_get_response_code(request);
        evbuffer* input = evhttp_request_get_input_buffer(request);
        const std::size_t length = evbuffer_get_length(input);
        if (length > 0) {
            exchange->reply.body.resize(length);
            evbuffer_copyout(input, exchange->reply.body.data(), length);
            exchange->reply.status = GateReply::answered;
            exchange->reply.failure = GateReply::none;
        } else {
            exchange->reply.failure = GateReply::emptyAnswer;
        }
    }
    // The connection asked for keep-alive, so the loop would otherwise wait
    // on the idle connection until the gate closes it.
    event_base_loopbreak(exchange->base);
}

// libevent writes with plain writev, so a gate that hangs up while a request
// is still going out would raise SIGPIPE and end the whole tool. The signal
// is held back on this thread for the exchange and then discarded.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~SigpipeGuard() {
        if (!sigismember(&m_previous, SIGPIPE)) {
            const timespec none{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &none) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_previous;
};

}  // namespace

std::string GateBasicAuthorization(const std::string& userName, const std::string& password) {
    return "Basic " + platform::base64_encode(userName + ":" + password);
}

std::string RenderGateBody(const cJSON* body) {
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_Print(body), &cJSON_free);
    return text ? std::string(text.get()) : std::string();
}

GateReply SendGateRequest(const GateTarget& target, const std::string& op, const cJSON* body) {
    GateEndpoint endpoint;
    if (!SplitGateAddress(target.address, endpoint))
        return {GateReply::skipped, {}, GateReply::badAddress, 0};

    Exchange exchange;
    std::unique_ptr<event_base, BaseDeleter> base(event_base_new());
    if (!base)
        return {};
    exchange.base = base.get();

    evhttp_request* request = evhttp_request_new(&OnRequestDone, &exchange);
    if (request == nullptr)
        return {};
    evhttp_request_set_error_cb(request, &OnRequestError);
    std::unique_ptr<evhttp_connection, ConnectionDeleter> connection(
        evhttp_connection_base_new(base.get(), nullptr, endpoint.host.c_str(), endpoint.port));
    if (!connection) {
        evhttp_request_free(request);
        return {};
    }
    evhttp_connection_set_timeout(connection.get(), GATE_HTTP_TIMEOUT_SECONDS);
    evhttp_connection_set_max_body_size(connection.get(), static_cast<ev_ssize_t>(GATE_ANSWER_LIMIT));

    if (body != nullptr) {
        const std::string text = RenderGateBody(body);
        evbuffer_add(evhttp_request_get_output_buffer(request), text.data(), text.size());
    }
    evkeyvalq* headers = evhttp_request_get_output_headers(request);
    evhttp_add_header(headers, "Content-Type", "application/json; charset=UTF-8");
    evhttp_add_header(headers, "Connection", "keep-alive");
    evhttp_add_header(headers, "Authorization", GateBasicAuthorization(target.userName, target.password).c_str());

    const std::string path = "/action/" + op;
    SigpipeGuard quietPipe;
    if (evhttp_make_request(connection.get(), request, EVHTTP_REQ_POST, path.c_str()) != 0)
        return {GateReply::failed, {}, GateReply::noConnection, 0};  // the request is already freed
    event_base_dispatch(base.get());
    return std::move(exchange.reply);
}
