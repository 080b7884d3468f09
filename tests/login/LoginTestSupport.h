#pragma once

// Shared by the login tests: key generation, the environment variable and an
// expectation of the "password" text computed with Crypto++ directly.

#include <gtest/gtest.h>

#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>

#include <cstdlib>
#include <string>

namespace qvtest {

inline std::string ToBase64(const std::string& bytes) {
    std::string text;
    CryptoPP::StringSource source(bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
    return text;
}

inline std::string FromBase64(const std::string& text) {
    std::string bytes;
    CryptoPP::StringSource source(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
    return bytes;
}

inline std::string RandomBytes(std::size_t n) {
    CryptoPP::AutoSeededRandomPool rng;
    std::string out(n, '\0');
    rng.GenerateBlock(reinterpret_cast<CryptoPP::byte*>(&out[0]), out.size());
    return out;
}

// A fresh login key as its 32-character Base64 text.
inline std::string NewLoginKeyText() { return ToBase64(RandomBytes(24)); }

// Base64(AES-192-ECB(key, PKCS #7 padded password)), padding and block
// cipher applied by hand.
inline std::string ExpectedPasswordText(const std::string& keyText, const std::string& password) {
    const std::string key = FromBase64(keyText);
    std::string padded = password;
    const std::size_t pad = 16 - password.size() % 16;
    padded.append(pad, static_cast<char>(pad));
    CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption enc(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
    std::string cipher(padded.size(), '\0');
    enc.ProcessData(reinterpret_cast<CryptoPP::byte*>(&cipher[0]), reinterpret_cast<const CryptoPP::byte*>(padded.data()),
                    padded.size());
    return ToBase64(cipher);
}

inline std::string ExpectedLoginBody(const std::string& keyText, const std::string& password, int timeout_sec) {
    return R"({"params":{"password":")" + ExpectedPasswordText(keyText, password) + R"("},"timeout_sec":)" +
           std::to_string(timeout_sec) + "}";
}

// Sets or clears QVAPI_LOGIN_KEY for one test and clears it afterwards. Used
// only while no thread of the test is logging in.
class LoginKeyEnvironment : public ::testing::Test {
protected:
    static void SetKey(const std::string& text) { ASSERT_EQ(setenv("QVAPI_LOGIN_KEY", text.c_str(), 1), 0); }
    static void ClearKey() { ASSERT_EQ(unsetenv("QVAPI_LOGIN_KEY"), 0); }
    void TearDown() override { ClearKey(); }
};

}  // namespace qvtest
