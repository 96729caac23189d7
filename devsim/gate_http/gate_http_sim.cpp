/*
 * Runs a simulated gate's JSON-over-HTTP server on a libevent loop in its own thread, records
 * every request that reaches the handler, and answers the listed operators from the dataset,
 * optionally bent by fault rules. Start builds a Loop (event base, evhttp server, eventfd wake-up
 * event) and dispatches it on m_thread. Handle runs on that thread: it logs the request and picks
 * a fault under m_mutex, computes the normal answer through Answer, then rewrites, delays, holds
 * or drops it. Answers kept back wait in Loop::pending until a timer, ReleaseHeld or Stop sends
 * them through SendPending. Other threads reach the loop only through the atomic flags plus
 * Signal, and read the request log, fault list and held count under m_mutex, waking on m_changed.
 */
#include "devsim/gate_http/gate_http_sim.h"

#include <cjson/cJSON.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <list>
#include <map>
#include <optional>

#include "platform/address.h"
#include "platform/base64.h"
#include "platform/socket.h"

namespace devsim::gate_http {

namespace {

// The path names after "/action/" that count as operators; any other path leaves op empty and is
// answered 404.
const char* const kOperators[] = {"GetSysParam", "SearchControlNum", "SearchCaptureNum", "SearchControl",
                                  "SearchCapture"};

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// Takes ownership of info. The returned root deletes the whole tree when it goes out of scope, so
// callers render it within the same expression.
Json MakeAnswer(const std::string& op, cJSON* info) {
    Json root(cJSON_CreateObject(), &cJSON_Delete);
    cJSON_AddItemToObject(root.get(), "operator", cJSON_CreateString(op.c_str()));
    cJSON_AddItemToObject(root.get(), "info", info);
    return root;
}

// Returns an unowned object that the caller must attach, here always through MakeAnswer.
cJSON* ResultInfo(const std::string& result, const std::string& detail) {
    cJSON* info = cJSON_CreateObject();
    cJSON_AddItemToObject(info, "Result", cJSON_CreateString(result.c_str()));
    cJSON_AddItemToObject(info, "Detail", cJSON_CreateString(detail.c_str()));
    return info;
}

// cJSON_Print yields formatted text; a null result becomes an empty string.
std::string Render(const cJSON* root) {
    char* text = cJSON_Print(root);
    std::string out = text ? text : "";
    cJSON_free(text);
    return out;
}

// A missing or non-string member gives "", so absent time bounds reach the dataset as empty
// strings.
std::string StringMember(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItem(object, key);
    return cJSON_IsString(item) ? item->valuestring : "";
}

// A missing or non-number member gives 0; a body without "BeginNO" pages from 0.
int IntMember(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItem(object, key);
    return cJSON_IsNumber(item) ? item->valueint : 0;
}

}  // namespace

// State of the event-loop thread; other threads touch only the two atomics and, through Signal,
// wakeFd.
struct GateHttpSim::Loop {
    // An answer already computed but not yet sent; its request stays open inside libevent until
    // Reply is called for it.
    struct Pending {
        Loop* loop = nullptr;
        evhttp_request* request = nullptr;
        // Set only for slowAnswer and freed by SendPending when the answer leaves.
        event* timer = nullptr;
        int status = 200;
        std::string body;
        // Entries with this flag are the ones counted in owner->m_heldCount.
        bool untilRelease = false;
    };

    GateHttpSim* owner = nullptr;
    event_base* base = nullptr;
    evhttp* http = nullptr;
    int wakeFd = -1;
    event* wake = nullptr;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> releaseRequested{false};
    // Entries are held by pointer so each Pending keeps its address while the list changes, since
    // a timer callback gets that address.
    std::list<std::unique_ptr<Pending>> pending;
    // Touched only on the loop thread and never reset by SetFaults, so nth counts from Start: nth
    // 2 matches the second request of that operator since the server began.
    std::map<std::string, int> seen;  // requests per operator, for FaultRule::nth

    // evhttp and the wake event are freed before the base they were created on.
    ~Loop() {
        if (http)
            evhttp_free(http);
        if (wake)
            event_free(wake);
        if (base)
            event_base_free(base);
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    // Adds 1 to the eventfd counter, making it readable so OnWake runs on the loop thread; meant
    // to be called from other threads.
    void Signal() {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(wakeFd, &one, sizeof one);
    }

    // Reading the eventfd resets its counter, so several Signals before the loop wakes fold into
    // one call.
    static void OnWake(evutil_socket_t fd, short, void* arg) {
        auto* loop = static_cast<Loop*>(arg);
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t got = ::read(fd, &count, sizeof count);
        // exchange clears the flag, so each release request sends the held answers once.
        if (loop->releaseRequested.exchange(false))
            loop->SendPending([](const Pending& p) { return p.untilRelease; });
        // Stop is checked after release; answers still pending are sent by the thread after
        // dispatch returns.
        if (loop->stopRequested.load())
            event_base_loopbreak(loop->base);
    }

    // The timer's argument is its own Pending, so only that entry is sent.
    static void OnTimer(evutil_socket_t, short, void* arg) {
        auto* p = static_cast<Pending*>(arg);
        p->loop->SendPending([p](const Pending& other) { return &other == p; });
    }

    // Sends and removes every pending entry that match accepts, freeing its timer first so it
    // cannot fire for a removed entry. Held entries lower the owner's held count under its mutex.
    template <typename Match>
    void SendPending(Match match) {
        for (auto it = pending.begin(); it != pending.end();) {
            if (!match(**it)) {
                ++it;
                continue;
            }
            Pending& p = **it;
            if (p.timer)
                event_free(p.timer);
            Reply(p.request, p.status, p.body);
            if (p.untilRelease) {
                std::lock_guard<std::mutex> hold(owner->m_mutex);
                --owner->m_heldCount;
            }
            it = pending.erase(it);
        }
    }

    // Content-Type is added only for a non-empty body, so 404s and emptyBody answers carry no JSON
    // header.
    static void Reply(evhttp_request* request, int status, const std::string& body) {
        evbuffer* out = evbuffer_new();
        evbuffer_add(out, body.data(), body.size());
        if (!body.empty())
            evhttp_add_header(evhttp_request_get_output_headers(request), "Content-Type", "application/json");
        // Also finishes a request whose client has gone: libevent then frees it.
        evhttp_send_reply(request, status, status == 200 ? "OK" : "Error", out);
        evbuffer_free(out);
    }

    static void OnRequest(evhttp_request* request, void* arg) { static_cast<Loop*>(arg)->Handle(request); }

    void Handle(evhttp_request* request);
    std::string Answer(const std::string& op, const cJSON* body, int& status);
};

// Builds the JSON answer text for an authorised, parsed request; status changes only to 400 when
// "info" is missing. For GetSysParam, body is null and is not read.
std::string GateHttpSim::Loop::Answer(const std::string& op, const cJSON* body, int& status) {
    const GateDataset& data = owner->m_dataset;
    cJSON* info = cJSON_CreateObject();
    if (op == "GetSysParam") {
        cJSON_AddItemToObject(info, "DeviceID", cJSON_CreateNumber(data.deviceId));
        cJSON_AddItemToObject(info, "DeviceName", cJSON_CreateString("Ombrix gate simulator"));
        return Render(MakeAnswer(op, info).get());
    }
    const cJSON* request = cJSON_GetObjectItem(body, "info");
    if (!cJSON_IsObject(request)) {
        // The error answer builds its own info, so the unused one is freed here.
        cJSON_Delete(info);
        status = 400;
        return Render(MakeAnswer(op, ResultInfo("Fail", "Invalid request body")).get());
    }
    const std::string begin = StringMember(request, "BeginTime");
    const std::string end = StringMember(request, "EndTime");
    // True for both SearchCaptureNum and SearchCapture.
    const bool capture = op.find("Capture") != std::string::npos;
    cJSON_AddItemToObject(info, "DeviceID", cJSON_CreateNumber(data.deviceId));
    if (op == "SearchControlNum" || op == "SearchCaptureNum") {
        // Count operators answer only the dataset's count for the time range, under "CaptureNum"
        // or "ControlNum".
        cJSON_AddItemToObject(info, capture ? "CaptureNum" : "ControlNum", cJSON_CreateNumber(data.Count(capture, begin, end)));
        return Render(MakeAnswer(op, info).get());
    }
    // Capture lists always carry pictures; control lists only when the request's "Picture" is
    // non-zero.
    const bool pictures = capture || IntMember(request, "Picture") != 0;
    cJSON* page = data.Page(capture, begin, end, IntMember(request, "BeginNO"), IntMember(request, "RequestCount"), pictures);
    // The announced number is the size of this page, not the total for the range.
    cJSON_AddItemToObject(info, capture ? "Listnum" : "TotalNum", cJSON_CreateNumber(cJSON_GetArraySize(page)));
    // The page array passes into info and is freed with the answer.
    cJSON_AddItemToObject(info, capture ? "List" : "SearchInfo", page);
    return Render(MakeAnswer(op, info).get());
}

// Records the request, then either answers 404 or builds the answer and applies at most one fault
// to it before sending, holding or timing it.
void GateHttpSim::Loop::Handle(evhttp_request* request) {
    // A gate answers at once; without this an answer's tail can wait for the
    // client's delayed acknowledgement on a kept-alive connection.
    if (evhttp_connection* connection = evhttp_request_get_connection(request)) {
        if (bufferevent* events = evhttp_connection_get_bufferevent(connection))
            platform::set_no_delay(bufferevent_getfd(events), true);
    }
    // Filled before any check, so unauthorised and 404 requests appear in Requests() too.
    SimRequest seenRequest;
    seenRequest.method = evhttp_request_get_command(request) == EVHTTP_REQ_POST ? "POST" : "OTHER";
    seenRequest.uri = evhttp_request_get_uri(request);
    // Walks libevent's header queue, which keeps arrival order.
    for (const evkeyval* header = evhttp_request_get_input_headers(request)->tqh_first; header != nullptr;
         header = header->next.tqe_next)
        seenRequest.headers.emplace_back(header->key, header->value);
    evbuffer* input = evhttp_request_get_input_buffer(request);
    seenRequest.body.resize(evbuffer_get_length(input));
    // Copies the body out without draining the input buffer.
    evbuffer_copyout(input, seenRequest.body.data(), seenRequest.body.size());
    const std::string prefix = "/action/";
    // rfind from 0 is a prefix test; a path with a query string such as "/action/GetSysParam?x"
    // matches no operator and gets 404.
    if (seenRequest.uri.rfind(prefix, 0) == 0) {
        const std::string name = seenRequest.uri.substr(prefix.size());
        if (std::find(std::begin(kOperators), std::end(kOperators), name) != std::end(kOperators))
            seenRequest.op = name;
    }
    const std::string op = seenRequest.op;
    const std::string authorization = [&] {
        const char* value = evhttp_find_header(evhttp_request_get_input_headers(request), "Authorization");
        return value ? std::string(value) : std::string();
    }();
    const std::string body = seenRequest.body;

    // The fault is chosen under the same lock that records the request, and the first matching
    // rule in m_faults wins, so rule order matters.
    std::optional<FaultRule> fault;
    {
        std::lock_guard<std::mutex> hold(owner->m_mutex);
        owner->m_requests.push_back(std::move(seenRequest));
        if (!op.empty()) {
            // Counted for any method once the path names an operator, so a GET to an operator path
            // also advances nth.
            const int nth = ++seen[op];
            for (const FaultRule& rule : owner->m_faults) {
                if ((rule.op.empty() || rule.op == op) && (rule.nth == 0 || rule.nth == nth)) {
                    fault = rule;
                    break;
                }
            }
        }
        // Wakes WaitForRequests.
        owner->m_changed.notify_all();
    }

    // 404s are sent before any fault is looked at, so faults never change them.
    if (evhttp_request_get_command(request) != EVHTTP_REQ_POST || op.empty()) {
        Reply(request, 404, "");
        return;
    }
    const GateSimConfig& config = owner->m_config;
    int status = 200;
    std::string answer;
    // The whole header must equal "Basic " plus the Base64 of "user:password"; any other spelling
    // gets 401.
    if (authorization != "Basic " + platform::base64_encode(config.userName + ":" + config.password)) {
        status = 401;
        answer = Render(MakeAnswer(op, ResultInfo("Fail", "Authentication failed")).get());
    } else {
        // GetSysParam skips parsing, so its body may be anything.
        Json parsed(op == "GetSysParam" ? nullptr : cJSON_Parse(body.c_str()), &cJSON_Delete);
        if (op != "GetSysParam" && !parsed) {
            status = 400;
            answer = Render(MakeAnswer(op, ResultInfo("Fail", "Invalid JSON")).get());
        } else {
            answer = Answer(op, parsed.get(), status);
        }
    }

    // Built for every answer but kept only by noAnswer, hold and slowAnswer; otherwise it is
    // dropped on return.
    auto pend = std::make_unique<Pending>();
    pend->loop = this;
    pend->request = request;
    pend->status = status;
    // Faults also apply over 401 and 400 answers, and the status already chosen is kept.
    if (fault) {
        switch (fault->kind) {
        case FaultKind::fail: answer = Render(MakeAnswer(op, ResultInfo("Fail", fault->detail)).get()); break;
        // The result word becomes detail and "Detail" is empty.
        case FaultKind::otherResult: answer = Render(MakeAnswer(op, ResultInfo(fault->detail, "")).get()); break;
        case FaultKind::wrongOperator: {
            // Re-parses the rendered answer so only its operator changes.
            Json root(cJSON_Parse(answer.c_str()), &cJSON_Delete);
            cJSON_ReplaceItemInObject(root.get(), "operator", cJSON_CreateString(fault->detail.c_str()));
            answer = Render(root.get());
            break;
        }
        // JSON cut off in the middle, with the request's operator so it looks plausible.
        case FaultKind::malformedJson: answer = "{\"operator\": \"" + op + "\", \"info\": {\"Result\""; break;
        case FaultKind::emptyBody: answer.clear(); break;
        // Pads with trailing spaces and never shortens: a 300-byte answer with oversizeBytes 1000
        // gains 700 spaces and stays valid JSON.
        case FaultKind::oversized: answer.resize(std::max(answer.size(), fault->oversizeBytes), ' '); break;
        // Raises the announced count by extraRecords but keeps the list; count operators use other
        // keys and stay unchanged.
        case FaultKind::shortPage: {
            Json root(cJSON_Parse(answer.c_str()), &cJSON_Delete);
            cJSON* info = cJSON_GetObjectItem(root.get(), "info");
            for (const char* key : {"TotalNum", "Listnum"}) {
                if (const cJSON* n = cJSON_GetObjectItem(info, key))
                    cJSON_ReplaceItemInObject(info, key, cJSON_CreateNumber(n->valueint + fault->extraRecords));
            }
            answer = Render(root.get());
            break;
        }
        case FaultKind::fewerRecords:
        case FaultKind::emptyPage:
        case FaultKind::badPicture: {
            Json root(cJSON_Parse(answer.c_str()), &cJSON_Delete);
            cJSON* info = cJSON_GetObjectItem(root.get(), "info");
            for (const char* key : {"SearchInfo", "List"}) {
                cJSON* list = cJSON_GetObjectItem(info, key);
                if (!cJSON_IsArray(list))
                    continue;
                // Only items that already carry "SnapPicinfo" are changed; counts stay as they
                // were.
                if (fault->kind == FaultKind::badPicture) {
                    for (cJSON* item = list->child; item != nullptr; item = item->next) {
                        if (cJSON_HasObjectItem(item, "SnapPicinfo"))
                            cJSON_ReplaceItemInObject(item, "SnapPicinfo",
                                                      cJSON_CreateString("data:image/jpeg;base64,@@not base64@@"));
                    }
                    continue;
                }
                // With 5 records and extraRecords 2, keep is 3; with extraRecords 7, keep is -2
                // and the loop below trims to 0.
                int keep = fault->kind == FaultKind::emptyPage ? 0 : cJSON_GetArraySize(list) - fault->extraRecords;
                while (cJSON_GetArraySize(list) > std::max(keep, 0))
                    cJSON_DeleteItemFromArray(list, cJSON_GetArraySize(list) - 1);
                // The announced count is reset to what the list now holds.
                keep = cJSON_GetArraySize(list);
                for (const char* countKey : {"TotalNum", "Listnum"}) {
                    if (cJSON_HasObjectItem(info, countKey))
                        cJSON_ReplaceItemInObject(info, countKey, cJSON_CreateNumber(keep));
                }
            }
            answer = Render(root.get());
            break;
        }
        // No early return: the Reply below still runs to finish the request inside libevent.
        case FaultKind::closeConnection: {
            // Shut the socket first, so the reply below only finishes the
            // request and no byte of it reaches the client.
            evhttp_connection* connection = evhttp_request_get_connection(request);
            if (bufferevent* events = connection ? evhttp_connection_get_bufferevent(connection) : nullptr)
                ::shutdown(bufferevent_getfd(events), SHUT_RDWR);
            break;
        }
        // Kept until Stop sends every pending answer.
        case FaultKind::noAnswer:
            pend->body = std::move(answer);
            pending.push_back(std::move(pend));
            return;
        // Counted as held and announced to WaitForHeld; sent by ReleaseHeld or Stop.
        case FaultKind::hold:
            pend->body = std::move(answer);
            pend->untilRelease = true;
            pending.push_back(std::move(pend));
            {
                std::lock_guard<std::mutex> hold(owner->m_mutex);
                ++owner->m_heldCount;
                owner->m_changed.notify_all();
            }
            return;
        case FaultKind::slowAnswer: {
            pend->body = std::move(answer);
            Pending* p = pend.get();
            p->timer = evtimer_new(base, &Loop::OnTimer, p);
            // delayMs is split into seconds and microseconds: 1500 gives {1, 500000}.
            const timeval delay{fault->delayMs / 1000, (fault->delayMs % 1000) * 1000};
            evtimer_add(p->timer, &delay);
            pending.push_back(std::move(pend));
            return;
        }
        }
    }
    // Reached with no fault, or after a fault that only rewrote the answer or shut the socket.
    Reply(request, status, answer);
}

// Fault rules start as the configured ones and may be replaced by SetFaults.
GateHttpSim::GateHttpSim(GateSimConfig config, GateDataset dataset)
    : m_config(std::move(config)), m_dataset(std::move(dataset)), m_faults(m_config.faults) {}

// Stopping here sends every kept-back answer and joins the thread before members go.
GateHttpSim::~GateHttpSim() { Stop(); }

// On any failure m_loop is reset, freeing what was built so far, so Start may be called again.
bool GateHttpSim::Start(std::string* error) {
    auto fail = [&](const std::string& reason) {
        if (error)
            *error = reason;
        m_loop.reset();
        return false;
    };
    if (m_loop)
        return fail("already serving");
    m_loop = std::make_unique<Loop>();
    Loop& loop = *m_loop;
    loop.owner = this;
    loop.base = event_base_new();
    // Non-blocking, so OnWake's read never stalls the loop.
    loop.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (loop.base == nullptr || loop.wakeFd < 0)
        return fail("cannot make an event loop");
    loop.http = evhttp_new(loop.base);
    loop.wake = event_new(loop.base, loop.wakeFd, EV_READ | EV_PERSIST, &Loop::OnWake, &loop);
    if (loop.http == nullptr || loop.wake == nullptr || event_add(loop.wake, nullptr) != 0)
        return fail("cannot set up the HTTP server");
    // Requests with other methods never reach Handle or the request log.
    evhttp_set_allowed_methods(loop.http, EVHTTP_REQ_POST | EVHTTP_REQ_GET);
    evhttp_set_gencb(loop.http, &Loop::OnRequest, &loop);
    // A configured port of 0 lets the system choose; the real port is read back below.
    evhttp_bound_socket* bound = evhttp_bind_socket_with_handle(loop.http, m_config.host.c_str(), m_config.port);
    if (bound == nullptr)
        return fail("cannot listen on " + m_config.host + ":" + std::to_string(m_config.port) + ": " +
                    std::strerror(errno));
    platform::Endpoint local;
    local.length = sizeof local.storage;
    ::getsockname(evhttp_bound_socket_get_fd(bound), local.get(), &local.length);
    // Set before the thread starts, so Port() reads it without a lock.
    m_port = local.port();

    m_thread = std::thread([this] {
        // A client that gave up leaves a socket that a late answer is written
        // to; that must end the write, not the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        event_base_dispatch(m_loop->base);
        // Every answer kept back is finished before the server goes, so
        // libevent frees each request exactly once.
        m_loop->SendPending([](const Loop::Pending&) { return true; });
    });
    return true;
}

// Sets the flag before signalling so OnWake sees it. Resetting m_loop after join frees the loop
// once no thread uses it; a second call returns at once.
void GateHttpSim::Stop() {
    if (!m_loop)
        return;
    m_loop->stopRequested = true;
    m_loop->Signal();
    if (m_thread.joinable())
        m_thread.join();
    m_loop.reset();
}

std::string GateHttpSim::Address() const {
    // An IPv6 host is bracketed: "::1" with port 8080 gives "[::1]:8080".
    const std::string host = m_config.host.find(':') != std::string::npos ? "[" + m_config.host + "]" : m_config.host;
    return host + ":" + std::to_string(m_port);
}

// Takes effect from the next request; answers already pending keep their fault.
void GateHttpSim::SetFaults(std::vector<FaultRule> faults) {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_faults = std::move(faults);
}

// Asynchronous: returns before the held answers are sent; does nothing when not serving.
void GateHttpSim::ReleaseHeld() {
    if (!m_loop)
        return;
    m_loop->releaseRequested = true;
    m_loop->Signal();
}

// A copy taken under the lock.
std::vector<SimRequest> GateHttpSim::Requests() const {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_requests;
}

// False if fewer than n requests arrived within timeoutMs.
bool GateHttpSim::WaitForRequests(std::size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> hold(m_mutex);
    return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= n; });
}

// Counts answers held at this moment; the count falls again as they are released.
bool GateHttpSim::WaitForHeld(std::size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> hold(m_mutex);
    return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return m_heldCount >= n; });
}

}  // namespace devsim::gate_http
