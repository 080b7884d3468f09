/* Stand-in for curl_easy_setopt in curl_options_test: it takes the place of
   libcurl's for the statically linked library, hands each value to the
   test's recorders and forwards it to the real function.

   It is written in C because its last named parameter is a CURLoption. In
   C++ an enumeration argument is promoted to an integer type, so va_start
   on an enumeration parameter is undefined behaviour. In C an enumeration
   is compatible with an integer type; where that is int or unsigned int (the
   assertion below checks it) the promoted type of an argument is compatible
   with the parameter, and va_start is defined, as it is for libcurl's own
   definition. Every value is read with the type libcurl reads it with; an
   option whose type this stand-in does not know stops the test. */
#include <curl/curl.h>
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "CurlSetoptSpy.h"

/* With GCC and clang, curl.h in C makes curl_easy_setopt a type-checking
   macro; this file defines the function itself. */
#undef curl_easy_setopt

_Static_assert(_Generic((CURLoption)0, int: 1, unsigned int: 1, default: 0),
               "CURLoption must be compatible with int or unsigned int for va_start on it to be defined");

typedef CURLcode (*Setopt)(CURL*, CURLoption, ...);

static Setopt RealSetopt(void) {
    /* dlsym returns an object pointer; POSIX lets it be read as the
       function's address. */
    void* symbol = dlsym(RTLD_NEXT, "curl_easy_setopt");
    Setopt real;
    if (symbol == NULL) {
        fprintf(stderr, "curl_easy_setopt stand-in: libcurl's curl_easy_setopt not found\n");
        abort();
    }
    memcpy(&real, &symbol, sizeof real);
    return real;
}

CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const Setopt real = RealSetopt();
    CURLcode result;
    va_list args;
    va_start(args, option);
    switch (option) {
        case CURLOPT_URL:
        case CURLOPT_PROXY:
        case CURLOPT_CAINFO:
        case CURLOPT_POSTFIELDS: {
            char* text = va_arg(args, char*);
            qvtest_setopt_text(handle, option, text);
            result = real(handle, option, text);
            break;
        }
        case CURLOPT_HTTPHEADER: {
            struct curl_slist* headers = va_arg(args, struct curl_slist*);
            qvtest_setopt_headers(handle, headers);
            result = real(handle, option, headers);
            break;
        }
        case CURLOPT_WRITEFUNCTION:
        case CURLOPT_HEADERFUNCTION: {
            curl_write_callback callback = va_arg(args, curl_write_callback);
            if (option == CURLOPT_WRITEFUNCTION) callback = qvtest_setopt_write_function(handle, callback);
            result = real(handle, option, callback);
            break;
        }
        case CURLOPT_WRITEDATA:
        case CURLOPT_HEADERDATA: {
            void* data = va_arg(args, void*);
            result = real(handle, option, data);
            break;
        }
        default:
            /* Every option numbered below CURLOPTTYPE_OBJECTPOINT takes a long. */
            if (option >= CURLOPTTYPE_OBJECTPOINT) {
                fprintf(stderr, "curl_easy_setopt stand-in: option %d is not known here; add it with its type\n",
                        (int)option);
                abort();
            }
            {
                const long value = va_arg(args, long);
                qvtest_setopt_long(handle, option, value);
                result = real(handle, option, value);
            }
            break;
    }
    va_end(args);
    return result;
}
