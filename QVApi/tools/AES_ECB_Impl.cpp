#include "tools/AES_ECB_Impl.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include <exception>

namespace qv {

namespace {

// Pumps `in` through `mode` with PKCS #7 padding. Failures (unusable key
// length, bad cipher text) are reported through the optional outputs with an
// empty result.
template <class Mode>
std::string Transform(const std::string& key, const std::string& in, bool* ok, std::string* error) {
    try {
        Mode mode(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
        std::string out;
        CryptoPP::StringSource source(
            in, true,
            new CryptoPP::StreamTransformationFilter(mode, new CryptoPP::StringSink(out),
                                                     CryptoPP::StreamTransformationFilter::PKCS_PADDING));
        if (ok != nullptr) *ok = true;
        return out;
    } catch (const std::exception& e) {
        if (ok != nullptr) *ok = false;
        if (error != nullptr) *error = e.what();
        return std::string();
    }
}

}  // namespace

void AES_ECB_Impl::SetKey(const std::string& key) { key_ = key; }

std::string AES_ECB_Impl::Encrypt(const std::string& plain, bool* ok, std::string* error) const {
    return Transform<CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption>(key_, plain, ok, error);
}

std::string AES_ECB_Impl::Decrypt(const std::string& cipher, bool* ok, std::string* error) const {
    return Transform<CryptoPP::ECB_Mode<CryptoPP::AES>::Decryption>(key_, cipher, ok, error);
}

}  // namespace qv
