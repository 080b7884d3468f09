#pragma once

#include <string>

namespace qv {

// Base64 text encoding (RFC 4648 standard alphabet, "=" padding).
//
// There is no virtual destructor: implementations are used by value, never
// deleted through this interface (the destructor is protected to enforce it).
class I_Base64 {
public:
    // Base64 text of `bytes`, without any line break.
    virtual std::string Encode(const std::string& bytes) const = 0;

    // Bytes of `text`. Lenient: characters outside the alphabet ("=", white
    // space, anything else) are skipped and trailing bits that do not fill a
    // byte are dropped; it never fails.
    virtual std::string Decode(const std::string& text) const = 0;

protected:
    I_Base64() = default;
    I_Base64(const I_Base64&) = default;
    I_Base64& operator=(const I_Base64&) = default;
    ~I_Base64() = default;
};

}  // namespace qv
