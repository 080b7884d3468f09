#pragma once

#include <string>

#include "tools/I_Base64.h"

namespace qv {

// I_Base64 on Crypto++.
class Base64_Impl final : public I_Base64 {
public:
    std::string Encode(const std::string& bytes) const override;
    std::string Decode(const std::string& text) const override;
};

}  // namespace qv
