#pragma once

// Helpers for writing protobuf wire bytes in tests as hex text.

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace qvtest {

// "08 01 ff" -> the three bytes 0x08 0x01 0xFF. Blanks are ignored.
inline std::string Bytes(const std::string& hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            continue;
        }
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            throw std::invalid_argument("not a hex digit in: " + hex);
        }
        const int nibble = std::stoi(std::string(1, c), nullptr, 16);
        if (high < 0) {
            high = nibble;
        } else {
            out.push_back(static_cast<char>(high * 16 + nibble));
            high = -1;
        }
    }
    if (high >= 0) {
        throw std::invalid_argument("odd number of hex digits in: " + hex);
    }
    return out;
}

// The inverse of Bytes, upper case and blank-separated, for readable failures.
inline std::string Hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        if (!out.empty()) {
            out.push_back(' ');
        }
        out += buf;
    }
    return out;
}

// One length-delimited field: key byte(s) given as hex, then length and data.
inline std::string Delimited(const std::string& keyHex, const std::string& data) {
    std::string out = Bytes(keyHex);
    size_t n = data.size();
    do {
        unsigned char b = static_cast<unsigned char>(n & 0x7F);
        n >>= 7;
        if (n != 0) {
            b |= 0x80;
        }
        out.push_back(static_cast<char>(b));
    } while (n != 0);
    return out + data;
}

}  // namespace qvtest
