#pragma once

#include <string>

namespace qv {

// AES in ECB mode with PKCS #7 padding. All texts are byte strings and may
// hold any byte values.
//
// There is no virtual destructor: implementations are used by value, never
// deleted through this interface (the destructor is protected to enforce it).
class I_AES_ECB {
public:
    // Stores a copy of the raw key; its length (16, 24 or 32 bytes) selects
    // AES-128/192/256. Not checked here: a wrong length fails at the next
    // Encrypt or Decrypt.
    virtual void SetKey(const std::string& key) = 0;

    // Returns the cipher bytes, a whole number of 16-byte blocks and always
    // longer than `plain`. On failure (e.g. a key of unusable length) returns
    // an empty string, sets `*ok` to false and `*error` to the reason. `ok` and
    // `error` may be null; `*error` is left unchanged on success.
    virtual std::string Encrypt(const std::string& plain, bool* ok, std::string* error) const = 0;

    // Returns the plain bytes with the padding checked and removed; fails like
    // Encrypt, also for a cipher text that is not a whole number of blocks or
    // whose padding is invalid.
    virtual std::string Decrypt(const std::string& cipher, bool* ok, std::string* error) const = 0;

protected:
    I_AES_ECB() = default;
    I_AES_ECB(const I_AES_ECB&) = default;
    I_AES_ECB& operator=(const I_AES_ECB&) = default;
    ~I_AES_ECB() = default;
};

}  // namespace qv
