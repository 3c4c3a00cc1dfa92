/*
 * Turns a sign-in verifier into its challenge: codeChallengeFor hashes it and passes the 32 raw
 * digest bytes, not their hex form, to base64Url, which makes 43 characters of them.
 */
#include "devserver/code_challenge.h"

#include <openssl/sha.h>

#include <array>

namespace tavlen::devserver {

std::string base64Url(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    // 4n/3 rounded up, the exact length without padding: 1 byte gives 2 characters, 2 give 3, 3
    // give 4.
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The cast to unsigned char comes first because plain char may be signed, and a byte such
        // as 0xff would then set all the higher bits.
        const auto group = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16 |
                           static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 2]));
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        text += alphabet[group >> 6 & 63];
        text += alphabet[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One left-over byte needs 2 characters and two need 3; the bits no byte fills stay zero.
        unsigned group = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) {
            group |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        text += alphabet[group >> 18 & 63];
        text += alphabet[group >> 12 & 63];
        if (rest == 2) {
            text += alphabet[group >> 6 & 63];
        }
    }
    return text;
}

std::string codeChallengeFor(std::string_view verifier) {
    std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
    return base64Url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace tavlen::devserver
