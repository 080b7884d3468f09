#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "QVApi.h"
#include "RequestParams.h"
#include "net/HttpClient.h"
#include "net/HttpClientImpl.h"
#include "tools/ThreadPoolImpl.h"

// Copies `text` into the calling thread's result text and returns its
// characters; valid until the next call on the same thread.
const char* ReturnThreadLocalStr(const std::string& text);

// Implementation behind QVApi: posts every request over HTTP and returns the
// answer through the thread's result text.
class QVApi_Private {
public:
    explicit QVApi_Private(QVApi* owner);
    ~QVApi_Private();
    QVApi_Private(const QVApi_Private&) = delete;
    QVApi_Private& operator=(const QVApi_Private&) = delete;

    void Init(const std::string& host, int httpPort, int pushPort);
    void Connect();
    void Close();

    // Serialises `jsonReq`, posts it to `path` and returns the answer body, or
    // the error object when the transfer fails.
    const char* HttpPost(const std::string& path, nlohmann::json jsonReq, int timeout_sec);

    // A request with parameters: {"params":{...},"timeout_sec":n}; the
    // parameters are moved out of `params`. A null
    // argument recorded in `params` returns the error object, posting nothing.
    const char* Request(const char* path, int timeout_sec, qv::Params& params);
    // A request without parameters: {"timeout_sec":n}.
    const char* Request(const char* path, int timeout_sec);

    // The error object {"data":{},"err":err,"ok":false} as the result text.
    static const char* ErrorResult(const std::string& err);

private:
    qv::HttpClient<qv::HttpClientImpl, qv::ThreadPoolImpl> httpClient;
    [[maybe_unused]] QVApi* owner;
};
