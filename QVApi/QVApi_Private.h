#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "PushStream.h"
#include "QVApi.h"
#include "RequestParams.h"
#include "net/HttpClient.h"
#include "net/HttpClientImpl.h"
#include "net/Status.h"
#include "net/TcpClient.h"
#include "net/impl/libuv_tcp_client_impl.h"
#include "tools/ThreadPoolImpl.h"

// Copies `text` into the calling thread's result text and returns its
// characters; valid until the next call on the same thread. Storage far
// beyond what the text needs, left by an earlier large result, is released.
const char* ReturnThreadLocalStr(const std::string& text);
// The same, taking over the text's storage instead of copying it.
const char* ReturnThreadLocalStr(std::string&& text);

// Status text for the application: "" for code 0, the text alone for code -1,
// otherwise "<code>:<text>".
std::string StatusToText(const qv::Status& status);

// Implementation behind QVApi: posts every request over HTTP, keeps the push
// connection and turns its states and frames into the owner's callbacks.
class QVApi_Private {
public:
    explicit QVApi_Private(QVApi* owner);
    // Stops reporting to the owner (whose derived part is already destroyed),
    // then closes the push connection and waits until it is closed. Never runs
    // on the object's own event-loop thread: see Destroy.
    ~QVApi_Private();

    // What the owner's destructor does with its implementation. On any thread
    // but the implementation's own event-loop thread: deletes it. On that
    // thread, that is from inside one of its callbacks (a debug assertion), the
    // close it would wait for could never complete, and the callback returns
    // into the implementation: it stops reporting, closes the connection and
    // is left alive with its threads, never to be deleted.
    static void Destroy(QVApi_Private* impl);

    QVApi_Private(const QVApi_Private&) = delete;
    QVApi_Private& operator=(const QVApi_Private&) = delete;

    // Sets the HTTP base address and the push host and port; the latest call
    // stands. The HTTP client is given its Content-Type line once.
    void Init(const std::string& host, int httpPort, int pushPort);
    // Connect does nothing while connecting or connected, Close nothing while
    // closing or closed; otherwise each makes its request.
    void Connect();
    void Close();

    // The request itself: asks the TCP client to connect (close) and reports
    // its refusal as OnConnect(false, "unknown") (OnClose(false, "unknown"))
    // on the calling thread. The client refuses only when its state has
    // changed since the caller looked, that is when another thread got there
    // first.
    void RequestConnect();
    void RequestClose();

    // Serialises `jsonReq`, posts it to `path` and returns the answer body, or
    // the error object when the transfer fails.
    const char* HttpPost(const std::string& path, nlohmann::json jsonReq, int timeout_sec);

    // A request with parameters: {"params":{...},"timeout_sec":n}; the
    // parameters are moved out of `params`. A null argument recorded in
    // `params` returns the error object, posting nothing.
    const char* Request(const char* path, int timeout_sec, qv::Params& params);
    // A request without parameters: {"timeout_sec":n}.
    const char* Request(const char* path, int timeout_sec);

    // The error object {"data":{},"err":err,"ok":false} as the result text.
    static const char* ErrorResult(std::string err);

    // The TCP client's callbacks, on the thread that changed the state and on
    // the event-loop thread with each block of received bytes.
    void onEvent(qv::ConnectionState state, qv::Status status);
    void onData(qv::ByteBuffer bytes);

private:
    using PushClient = qv::TcpClient<qv::ClientImpl>;

    // From now on no report or push message reaches the owner; returns once a
    // report already running on the event-loop thread has finished.
    void StopReporting();

    // Runs an event-loop report on the owner unless reporting has stopped.
    template <class Report>
    void ReportToOwner(Report&& report);

    std::unique_ptr<PushClient> tcpClient;
    qv::HttpClient<qv::HttpClientImpl, qv::ThreadPoolImpl> httpClient;
    // Whether Init has given the HTTP client its JSON Content-Type line.
    bool jsonContentTypeAdded = false;
    QVApi* owner;
    std::recursive_mutex recvMutex;
    qv::PushFrameReassembler recvBuffer;
    // The envelope and messages that push frames are decoded into, kept from
    // frame to frame; used only by onData, on the event-loop thread.
    qv::PushDecoder pushDecoder;

    // Held while an event-loop report runs, so that StopReporting waits for
    // it. Recursive: a report may cause another on the same thread.
    std::recursive_mutex reportMutex;
    std::atomic<bool> reporting{true};
};
