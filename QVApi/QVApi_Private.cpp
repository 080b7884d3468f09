#include "QVApi_Private.h"

#include <utility>

const char* ReturnThreadLocalStr(const std::string& text) {
    thread_local std::string result;
    result = text;
    return result.c_str();
}

QVApi_Private::QVApi_Private(QVApi* ownerApi) : httpClient(4), owner(ownerApi) {}

QVApi_Private::~QVApi_Private() = default;

void QVApi_Private::Init(const std::string& host, int httpPort, int /*pushPort*/) {
    httpClient.SetBaseUrl("http://" + host + ":" + std::to_string(httpPort));
    httpClient.AddHeader("Content-Type:application/json");
}

void QVApi_Private::Connect() {}

void QVApi_Private::Close() {}

const char* QVApi_Private::HttpPost(const std::string& path, nlohmann::json jsonReq, int timeout_sec) {
    // Compact, keys sorted, strict UTF-8: invalid text throws type_error 316
    // before anything is sent.
    const std::string data = jsonReq.dump();
    const qv::HttpResponse response = httpClient.PostJson(path, {}, data, static_cast<double>(timeout_sec));
    if (response.result == 0) return ReturnThreadLocalStr(response.body);
    return ErrorResult(response.error_text);
}

const char* QVApi_Private::ErrorResult(const std::string& err) {
    const nlohmann::json error{{"ok", false}, {"err", err}, {"data", nlohmann::json::object()}};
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
