// Round trip of one request through the library against a loopback HTTP
// server, beside a bare libcurl POST of the same body with a fresh handle.
// The library's figure should stay within about 1.15x of the bare POST.
// A body above 1 MiB (a batch cancel of many ids, a long security list) goes
// out at once, without waiting for a "100 Continue" that the gateway never
// sends: BM_LargeBodyPost should take milliseconds, not a second.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

#include "HttpTestServer.h"
#include "QVApi.h"
#include "RawHttpServer.h"
#include "net/HttpClient.h"
#include "net/HttpClientImpl.h"
#include "tools/ThreadPoolImpl.h"

namespace {

const char* const kBody = R"({"params":{"rateType":"HKD"},"timeout_sec":5})";
const char* const kAnswer = R"({"ok":true,"data":[{"rateType":"HKD","rate":0.9137}]})";

// One loopback server for the whole run, answering every request with kAnswer.
qvtest::HttpTestServer& Server() {
    static qvtest::HttpTestServer server;
    server.Reply(200, kAnswer);
    return server;
}

size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

void BM_BareCurlPost(benchmark::State& state) {
    const std::string url = "http://127.0.0.1:" + std::to_string(Server().port()) + "/qv/rate/queryList";
    curl_global_init(CURL_GLOBAL_ALL);
    for (auto _ : state) {
        std::string answer;
        CURL* c = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type:application/json");
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, kBody);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 3750L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 5000L);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
        curl_easy_perform(c);
        curl_slist_free_all(headers);
        curl_easy_cleanup(c);
        benchmark::DoNotOptimize(answer.data());
    }
    curl_global_cleanup();
}
BENCHMARK(BM_BareCurlPost)->UseRealTime();

void BM_RateQueryList(benchmark::State& state) {
    QVApi api;
    api.Init("127.0.0.1", Server().port(), 1);
    for (auto _ : state) {
        const char* answer = api.RateQueryList("HKD", 5);
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(BM_RateQueryList)->UseRealTime();

void BM_LargeBodyPost(benchmark::State& state) {
    // A server that, like the gateway, never answers "100 Continue".
    qvtest::RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
    qv::HttpClient<qv::HttpClientImpl, qv::ThreadPoolImpl> client(1);
    client.SetBaseUrl(server.BaseUrl());
    client.AddHeader("Content-Type:application/json");
    const std::string body(static_cast<std::size_t>(state.range(0)), 'b');
    for (auto _ : state) {
        qv::HttpResponse r = client.PostJson("/trade/TradeBatchCancelEntrust", {}, body, 10);
        benchmark::DoNotOptimize(r.body.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LargeBodyPost)->Arg(1536 * 1024)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
