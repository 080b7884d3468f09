#include <cstdlib>
#include <string>

#include "QVApi.h"
#include "QVApi_Private.h"
#include "RequestParams.h"
#include "tools/AES_ECB_Impl.h"
#include "tools/Base64_Impl.h"

// Build-time default of the login key (CMake cache variable QVAPI_LOGIN_KEY);
// empty means none.
#ifndef QVAPI_DEFAULT_LOGIN_KEY
#define QVAPI_DEFAULT_LOGIN_KEY ""
#endif

namespace {

constexpr const char* kLoginPath = "/trade/TradeLogin";
constexpr const char* kLoginKeyVariable = "QVAPI_LOGIN_KEY";
constexpr std::size_t kLoginKeyChars = 32;  // Base64 text of the 24-byte AES-192 key
constexpr std::size_t kLoginKeyBytes = 24;

bool IsBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The login key text: the environment variable when it is set and not empty,
// otherwise the build-time default.
std::string LoginKeyText() {
    const char* fromEnvironment = std::getenv(kLoginKeyVariable);
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
    return QVAPI_DEFAULT_LOGIN_KEY;
}

// Decodes the login key into `key`. The text must be exactly 32 characters of
// the standard Base64 alphabet (no padding, no white space), which is 24 bytes;
// anything else is rejected rather than sent as a login that cannot succeed.
bool LoginKey(const qv::I_Base64& base64, std::string& key) {
    const std::string text = LoginKeyText();
    if (text.size() != kLoginKeyChars) return false;
    for (char c : text) {
        if (!IsBase64Char(c)) return false;
    }
    key = base64.Decode(text);
    return key.size() == kLoginKeyBytes;
}

}  // namespace

const char* QVApi::TradeLogin(const char* password, int timeout_sec) {
    qv::Params params("TradeLogin");
    if (password == nullptr) return d->Request(kLoginPath, timeout_sec, params.Text("password", password));

    qv::Base64_Impl base64;
    std::string key;
    if (!LoginKey(base64, key)) {
        return QVApi_Private::ErrorResult(std::string("TradeLogin: the login key is missing or malformed (") +
                                          kLoginKeyVariable + " must hold 32 Base64 characters of a 24-byte key)");
    }

    qv::AES_ECB_Impl aes;
    aes.SetKey(key);
    // With a 24-byte key encryption cannot fail, so no outcome is asked for.
    const std::string cipher = aes.Encrypt(password, nullptr, nullptr);
    const std::string encoded = base64.Encode(cipher);
    return d->Request(kLoginPath, timeout_sec, params.Text("password", encoded.c_str()));
}
