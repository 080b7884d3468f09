/*
 * Checks an AES-ECB wrapper and a Base64 codec through their public calls. Expected cipher text
 * comes from fixed known answers and from Crypto++ driven directly with padding made here, so a
 * mistake that Encrypt and Decrypt share cannot hide behind a successful round trip. Keys and most
 * plain texts are counting bytes, which makes inputs reproducible and puts zero bytes in them.
 * Failures are observed in three places: an empty result, a flag and an error text, the last two
 * passed by pointer and optional.
 */
#include <gtest/gtest.h>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <cstddef>
#include <exception>
#include <string>

#include "tools/AES_ECB_Impl.h"
#include "tools/Base64_Impl.h"

namespace {

// Two digits make one byte, so "69c4" gives 0x69, 0xc4. Testing i + 1 rather than size() - 1 keeps
// an empty string from underflowing; an odd last digit is dropped.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Values run 0, 1, 2 and so on and wrap after 255, so n = 256 yields each byte value once.
std::string CountingBytes(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(i));
    return out;
}

// The pointer borrows the string's storage: it is good only while that string lives unchanged.
const CryptoPP::byte* Bytes(const std::string& s) { return reinterpret_cast<const CryptoPP::byte*>(s.data()); }

// Raw AES-ECB of whole blocks, no padding: the reference the wrapper is checked against.
std::string RawEcbEncrypt(const std::string& key, const std::string& blocks) {
    // Throws when the key is not 16, 24 or 32 bytes long.
    CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption enc(Bytes(key), key.size());
    std::string out(blocks.size(), '\0');
    // ECB processes whole blocks, so the caller must pass a multiple of 16 bytes.
    enc.ProcessData(reinterpret_cast<CryptoPP::byte*>(&out[0]), Bytes(blocks), blocks.size());
    return out;
}

std::string Pkcs7Pad(std::string plain) {
    // Ranges from 1 to 16, never 0: 15 bytes get one byte of 0x01, while 0 or 16 bytes get a full
    // block of sixteen 0x10.
    const std::size_t pad = 16 - plain.size() % 16;
    plain.append(pad, static_cast<char>(pad));
    return plain;
}

const std::string kKey192 = CountingBytes(24);  // 000102...17

// ---- AES-ECB ---------------------------------------------------------------

TEST(AesEcb, Fips197KnownAnswersForEveryKeySize) {
    struct Case {
        std::size_t keyBytes;
        const char* cipherHex;
    };
    const Case cases[] = {
        {16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {32, "8ea2b7ca516745bfeafc49904b496089"},
    };
    const std::string plain = FromHex("00112233445566778899aabbccddeeff");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyBytes);
        qv::AES_ECB_Impl aes;
        aes.SetKey(CountingBytes(c.keyBytes));
        bool ok = false;
        // A sentinel: success must leave the error text alone, not clear it.
        std::string error = "untouched";
        const std::string cipher = aes.Encrypt(plain, &ok, &error);
        EXPECT_TRUE(ok);
        EXPECT_EQ(error, "untouched");
        ASSERT_EQ(cipher.size(), 32u);  // one full block of padding follows
        EXPECT_EQ(cipher.substr(0, 16), FromHex(c.cipherHex));

        // Reset so that Decrypt has to set the flag itself.
        ok = false;
        EXPECT_EQ(aes.Decrypt(cipher, &ok, &error), plain);
        EXPECT_TRUE(ok);
        EXPECT_EQ(error, "untouched");
    }
}

TEST(AesEcb, PadsWithPkcs7AndRoundTrips) {
    qv::AES_ECB_Impl aes;
    aes.SetKey(kKey192);
    // Lengths sit on and around the block boundaries, where padding changes size.
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 100u}) {
        SCOPED_TRACE(n);
        const std::string plain = CountingBytes(n);  // zero bytes included
        const std::string cipher = aes.Encrypt(plain, nullptr, nullptr);
        // 15 bytes give 16, 16 give 32, and 100 give 112.
        EXPECT_EQ(cipher.size(), 16 * (n / 16 + 1));
        EXPECT_EQ(cipher, RawEcbEncrypt(kKey192, Pkcs7Pad(plain)));
        EXPECT_EQ(aes.Decrypt(cipher, nullptr, nullptr), plain);
    }
}

TEST(AesEcb, UnusableKeyLengthReportsThroughOptionalOutputs) {
    for (std::size_t keyBytes : {0u, 10u, 23u, 25u}) {
        SCOPED_TRACE(keyBytes);
        const std::string key = CountingBytes(keyBytes);
        std::string expectedError;
        try {
            // The library's own exception supplies the expected wording, so the test does not
            // hard-code it.
            CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption probe(Bytes(key), key.size());
        } catch (const std::exception& e) {
            expectedError = e.what();
        }
        // Fails here if the library accepted the key length, since nothing was thrown.
        ASSERT_FALSE(expectedError.empty());

        qv::AES_ECB_Impl aes;
        aes.SetKey(key);
        bool ok = true;
        std::string error;
        EXPECT_EQ(aes.Encrypt("secret", &ok, &error), "");
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, expectedError);

        ok = true;
        error.clear();
        // One whole block, so the input length is not what gets refused.
        EXPECT_EQ(aes.Decrypt(std::string(16, 'x'), &ok, &error), "");
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.empty());

        // Without outputs the failure is only the empty result.
        EXPECT_EQ(aes.Encrypt("secret", nullptr, nullptr), "");
        EXPECT_EQ(aes.Decrypt(std::string(16, 'x'), nullptr, nullptr), "");
    }
}

TEST(AesEcb, DecryptRejectsBadCipherText) {
    const struct {
        const char* name;
        std::string cipher;
    } cases[] = {
        {"empty", ""},
        {"15 bytes", std::string(15, 'x')},
        {"17 bytes", std::string(17, 'x')},
        // Decrypts to a block ending in 0x00: not a valid padding length.
        {"bad padding", RawEcbEncrypt(kKey192, std::string(16, '\0'))},
    };
    // The key is usable, so each failure below comes from the cipher text.
    qv::AES_ECB_Impl aes;
    aes.SetKey(kKey192);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = true;
        std::string error;
        EXPECT_EQ(aes.Decrypt(c.cipher, &ok, &error), "");
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(aes.Decrypt(c.cipher, nullptr, nullptr), "");
    }
}

// ---- Base64 ----------------------------------------------------------------

TEST(Base64, EncodesAndDecodesKnownVectors) {
    const struct {
        // A std::string, since a row of zero bytes needs an explicit length.
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="},
        {std::string("\0\0\0", 3), "AAAA"},
    };
    const qv::Base64_Impl base64;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base64.Encode(c.bytes), c.text);
        EXPECT_EQ(base64.Decode(c.text), c.bytes);
    }
}

TEST(Base64, EncodedLengthsAndNoLineBreaks) {
    const qv::Base64_Impl base64;

    // 24 is a multiple of 3, hence 24 / 3 * 4 = 32 characters and no padding.
    const std::string key = base64.Encode(CountingBytes(24));
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find('='), std::string::npos);

    // A byte above 0x7f is negative where char is signed, which would expose a missing unsigned
    // conversion.
    const std::string one = base64.Encode("\x80");
    EXPECT_EQ(one.size(), 4u);
    EXPECT_EQ(one.substr(2), "==");

    std::string all;
    for (int round = 0; round < 2; ++round) all += CountingBytes(256);
    const std::string longText = base64.Encode(all);
    // 512 bytes make 171 groups of three, the last one partial, and 171 * 4 = 684.
    EXPECT_EQ(longText.size(), 684u);
    EXPECT_EQ(longText.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(base64.Decode(longText), all);
}

TEST(Base64, DecodeSkipsCharactersOutsideTheAlphabet) {
    const qv::Base64_Impl base64;
    const std::string bytes = CountingBytes(24);
    const std::string text = base64.Encode(bytes);
    // The first cut, at 10, falls inside a group of four; those at 16 and 24 fall between groups.
    const std::string spaced = text.substr(0, 10) + " " + text.substr(10, 6) + "\n" + text.substr(16, 8) + "\r\n\t" +
                               text.substr(24) + "\n";
    EXPECT_EQ(base64.Decode(spaced), bytes);
    EXPECT_EQ(base64.Decode("Zm9v*YmFy!"), "foobar");
    EXPECT_EQ(base64.Decode("Zg"), "f");       // padding missing
    EXPECT_EQ(base64.Decode("Zm9vY"), "foo");  // trailing bits dropped
    EXPECT_EQ(base64.Decode("===="), "");
}

}  // namespace
