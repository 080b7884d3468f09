#pragma once

#include <string>

#include "tools/I_AES_ECB.h"

namespace qv {

// I_AES_ECB on Crypto++: every call builds its cipher objects afresh and keeps
// nothing but the key between calls.
class AES_ECB_Impl final : public I_AES_ECB {
public:
    void SetKey(const std::string& key) override;
    std::string Encrypt(const std::string& plain, bool* ok, std::string* error) const override;
    std::string Decrypt(const std::string& cipher, bool* ok, std::string* error) const override;

private:
    std::string key_;
};

}  // namespace qv
