// Round trip of one request through the library against a loopback HTTP
// server, beside a bare libcurl POST of the same body with a fresh handle.
// The library's figure should stay within about 1.15x of the bare POST.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>

#include "HttpTestServer.h"
#include "QVApi.h"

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

}  // namespace

BENCHMARK_MAIN();
