/* The curl_easy_setopt stand-in of curl_options_test (curl_setopt_spy.c)
   reads each option's value with the type libcurl reads it with and hands it
   to these recorders, which the test defines. */
#ifndef QVAPI_TESTS_CURL_SETOPT_SPY_H
#define QVAPI_TESTS_CURL_SETOPT_SPY_H

#include <curl/curl.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An option that takes a long. */
void qvtest_setopt_long(CURL* handle, CURLoption option, long value);
/* An option that takes a text: CURLOPT_URL, CURLOPT_PROXY, CURLOPT_CAINFO,
   CURLOPT_POSTFIELDS. */
void qvtest_setopt_text(CURL* handle, CURLoption option, const char* value);
/* CURLOPT_HTTPHEADER. */
void qvtest_setopt_headers(CURL* handle, struct curl_slist* headers);
/* CURLOPT_WRITEFUNCTION: returns the callback to hand on to libcurl. */
curl_write_callback qvtest_setopt_write_function(CURL* handle, curl_write_callback callback);

#ifdef __cplusplus
}
#endif

#endif
