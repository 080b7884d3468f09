#include "QVApi_Private.h"

#include <cassert>
#include <chrono>
#include <thread>
#include <utility>

namespace {

// The QVApi_Private whose TCP-client callback the current thread is running,
// if any: application code runs on an event-loop thread only from there.
thread_local const QVApi_Private* reportingObject = nullptr;

struct ReportScope {
    explicit ReportScope(const QVApi_Private* self) : previous(reportingObject) { reportingObject = self; }
    ~ReportScope() { reportingObject = previous; }
    ReportScope(const ReportScope&) = delete;
    ReportScope& operator=(const ReportScope&) = delete;
    const QVApi_Private* previous;
};

std::string& ThreadResultText() {
    thread_local std::string result;
    return result;
}

// Gives back the storage of an earlier, much larger result (above 1 MiB, at
// least four times what the text now needs), which the string would
// otherwise keep for the life of the thread.
const char* ReleaseExcessOf(std::string& result) {
    constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;
    if (result.capacity() > kKeptCapacity && result.size() < result.capacity() / 4) {
        std::string(result).swap(result);
    }
    return result.c_str();
}

}  // namespace

const char* ReturnThreadLocalStr(const std::string& text) {
    std::string& result = ThreadResultText();
    result = text;
    return ReleaseExcessOf(result);
}

const char* ReturnThreadLocalStr(std::string&& text) {
    std::string& result = ThreadResultText();
    result = std::move(text);
    return ReleaseExcessOf(result);
}

std::string StatusToText(const qv::Status& status) {
    if (status->first == -1) return status->second;
    if (status->first == 0) return {};
    return std::to_string(status->first) + ":" + status->second;
}

QVApi_Private::QVApi_Private(QVApi* ownerApi)
    : tcpClient(std::make_unique<PushClient>("", 0, "demo")), httpClient(4), owner(ownerApi) {
    tcpClient->SetStateCallback([this](qv::ConnectionState state, qv::Status status) {
        onEvent(state, std::move(status));
    });
    tcpClient->SetDataCallback([this](qv::ByteBuffer bytes) { onData(std::move(bytes)); });
}

QVApi_Private::~QVApi_Private() {
    assert(reportingObject != this);
    StopReporting();
    while (tcpClient->GetState() != qv::ConnectionState::Closed) {
        Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The event-loop thread may still be inside the report of that close:
    // stop it before the members it uses go away.
    tcpClient.reset();
}

void QVApi_Private::Destroy(QVApi_Private* impl) {
    if (reportingObject != impl) {
        delete impl;
        return;
    }
    assert(!"QVApi destroyed on its own event-loop thread (inside one of its callbacks)");
    // The callback returns into this object (its report lock, its receive
    // buffer, the message it was handed) and the loop thread cannot be stopped
    // from within: keep everything, report nothing more, and close.
    impl->StopReporting();
    impl->tcpClient->Close();
}

void QVApi_Private::Init(const std::string& host, int httpPort, int pushPort) {
    httpClient.SetBaseUrl("http://" + host + ":" + std::to_string(httpPort));
    // One Content-Type line however often Init is called: a repeated line is
    // a malformed request for a single-valued field, and lines piling up at
    // every Init would in the end make a server refuse the header block.
    if (!jsonContentTypeAdded) {
        httpClient.AddHeader("Content-Type:application/json");
        jsonContentTypeAdded = true;
    }
    tcpClient->SetHost(host);
    tcpClient->SetPort(pushPort);
}

template <class Report>
void QVApi_Private::ReportToOwner(Report&& report) {
    std::lock_guard<std::recursive_mutex> lock(reportMutex);
    if (!reporting.load()) return;
    report(*owner);
}

void QVApi_Private::StopReporting() {
    std::lock_guard<std::recursive_mutex> lock(reportMutex);
    reporting.store(false);
}

void QVApi_Private::Connect() {
    const qv::ConnectionState state = tcpClient->GetState();
    if (state == qv::ConnectionState::Connecting || state == qv::ConnectionState::Connected) return;
    RequestConnect();
}

void QVApi_Private::Close() {
    const qv::ConnectionState state = tcpClient->GetState();
    if (state == qv::ConnectionState::Closed || state == qv::ConnectionState::Closing) return;
    RequestClose();
}

// The two refusals are reported on the calling thread. They do not take the
// report lock: an application thread must not be made to wait for, or hold
// up, the event-loop thread's reports.
void QVApi_Private::RequestConnect() {
    if (!tcpClient->Connect() && reporting.load()) owner->OnConnect(false, "unknown");
}

void QVApi_Private::RequestClose() {
    if (!tcpClient->Close() && reporting.load()) owner->OnClose(false, "unknown");
}

void QVApi_Private::onEvent(qv::ConnectionState state, qv::Status status) {
    ReportScope scope(this);
    switch (state) {
        case qv::ConnectionState::Closed: {
            const bool ok = status->first == 0;
            ReportToOwner([&](QVApi& o) { o.OnClose(ok, ReturnThreadLocalStr(StatusToText(status))); });
            break;
        }
        case qv::ConnectionState::Connected:
        case qv::ConnectionState::ConnectFailed: {
            {
                // Bytes left from an earlier connection do not belong to this one.
                std::lock_guard<std::recursive_mutex> lock(recvMutex);
                recvBuffer.Clear();
            }
            const bool ok = status->first == 0;
            ReportToOwner([&](QVApi& o) { o.OnConnect(ok, ReturnThreadLocalStr(StatusToText(status))); });
            break;
        }
        case qv::ConnectionState::Closing:
        case qv::ConnectionState::Connecting:
        case qv::ConnectionState::Broken:
            break;
    }
}

void QVApi_Private::onData(qv::ByteBuffer bytes) {
    ReportScope scope(this);
    // The report lock is taken once for the whole block, not per frame;
    // whether reporting has stopped (a callback may stop it, or destroy its
    // object) is still asked before every frame. It is taken first and so
    // let go last: once StopReporting holds it, this call no longer touches
    // the object.
    std::lock_guard<std::recursive_mutex> reportLock(reportMutex);
    std::lock_guard<std::recursive_mutex> lock(recvMutex);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    recvBuffer.Feed(data, bytes->size(), [this](std::int16_t kind, const std::uint8_t* body, std::size_t size) {
        if (kind != qv::kPushEnvelopeKind || !reporting.load()) return;
        pushDecoder.Dispatch(*owner, body, size);
    });
}

const char* QVApi_Private::HttpPost(const std::string& path, nlohmann::json jsonReq, int timeout_sec) {
    // Compact, keys sorted, strict UTF-8: invalid text throws type_error 316
    // before anything is sent.
    const std::string data = jsonReq.dump();
    qv::HttpResponse response = httpClient.PostJson(path, {}, data, static_cast<double>(timeout_sec));
    // The answer, or the error text that ends in the part received, may be
    // large: each is moved on, not copied.
    if (response.result == 0) return ReturnThreadLocalStr(std::move(response.body));
    return ErrorResult(std::move(response.error_text));
}

const char* QVApi_Private::ErrorResult(std::string err) {
    nlohmann::json error = nlohmann::json::object();
    error["data"] = nlohmann::json::object();
    error["err"] = std::move(err);
    error["ok"] = false;
    // The error text may end in a partly received answer that is not valid
    // UTF-8: the report must still go out, so invalid bytes become U+FFFD.
    return ReturnThreadLocalStr(error.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

const char* QVApi_Private::Request(const char* path, int timeout_sec, qv::Params& params) {
    if (!params.ok()) return ErrorResult(params.error());
    nlohmann::json req{{"params", std::move(params.json())}, {"timeout_sec", timeout_sec}};
    return HttpPost(path, std::move(req), timeout_sec);
}

const char* QVApi_Private::Request(const char* path, int timeout_sec) {
    return HttpPost(path, nlohmann::json{{"timeout_sec", timeout_sec}}, timeout_sec);
}
