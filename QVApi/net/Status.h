#pragma once

// Statuses and byte buffers: the values in which the TCP client reports its
// events and carries received or outgoing bytes, and the handler types through
// which the socket layer reports to its owner.

#include <uv.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv {

// The outcome of one event: `first` is the code (0 success, see the codes
// below), `second` the text ("" on success, otherwise the libuv error name,
// ':' and the libuv error message, e.g. "ECONNREFUSED:connection refused").
// Made once and never changed afterwards, so it may be shared across threads.
using Status = std::shared_ptr<std::pair<int, std::string>>;

// The bytes of one read (or one write), in order. Not changed once handed on.
using ByteBuffer = std::shared_ptr<std::vector<char>>;

// Socket-layer reports: connect, close and write results.
using StatusHandler = std::function<void(Status)>;
// Socket-layer read report: a status and the bytes read (empty on failure).
using ReadHandler = std::function<void(Status, ByteBuffer)>;

// Status codes. Every code other than kStatusOk is a failure, the positive
// kStatusEndOfStream included: test `code != 0`, never `code < 0`.
constexpr int kStatusOk = 0;
constexpr int kStatusConnectNotStarted = -100;  // starting the TCP connect failed at once
constexpr int kStatusConnectFailed = -101;      // the connect completed with an error
constexpr int kStatusNotResolved = -102;        // the host name was not resolved
constexpr int kStatusReadError = -200;          // a read failed (other than end of stream)
constexpr int kStatusWriteNotStarted = -300;    // starting a write failed at once
constexpr int kStatusWriteFailed = -301;        // a write completed with an error
constexpr int kStatusEndOfStream = 1;           // the peer ended the stream

// A new status holding a copy of `code` and `text`.
inline Status MakeStatus(int code, const std::string& text) {
    return std::make_shared<std::pair<int, std::string>>(code, text);
}

// A new status with `code` and the text "<uv_err_name>:<uv_strerror>" of the
// (negative) libuv error number `uvError`.
// The re-entrant forms give the same texts; unlike uv_err_name and
// uv_strerror they do not leak the fallback text made for an unknown number.
inline Status MakeError(int code, int uvError) {
    char name[64] = {};
    char message[256] = {};
    uv_err_name_r(uvError, name, sizeof name);
    uv_strerror_r(uvError, message, sizeof message);
    std::string text = name;
    text += ':';
    text += message;
    return MakeStatus(code, text);
}

// The success status: code 0, empty text.
inline Status MakeOk() { return MakeStatus(kStatusOk, std::string()); }

// A new buffer of `length` bytes copied from `data` (nothing is read when the
// length is 0 or less).
inline ByteBuffer MakeBuffer(const char* data, int length) {
    auto buffer = std::make_shared<std::vector<char>>();
    if (length > 0) buffer->assign(data, data + length);
    return buffer;
}

// A new, empty buffer.
inline ByteBuffer MakeBuffer() { return std::make_shared<std::vector<char>>(); }

}  // namespace qv
