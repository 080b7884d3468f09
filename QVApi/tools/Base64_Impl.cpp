#include "tools/Base64_Impl.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

namespace qv {

std::string Base64_Impl::Encode(const std::string& bytes) const {
    std::string out;
    CryptoPP::StringSource source(bytes, true,
                                  new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), /*insertLineBreaks=*/false));
    return out;
}

std::string Base64_Impl::Decode(const std::string& text) const {
    std::string out;
    CryptoPP::StringSource source(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(out)));
    return out;
}

}  // namespace qv
