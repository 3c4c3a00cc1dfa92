#pragma once
// The S256 code challenge of browser sign-ins: base64url (no padding) of SHA-256 of the verifier.

#include <string>
#include <string_view>

namespace tavlen::devserver {

std::string base64Url(std::string_view bytes);
std::string codeChallengeFor(std::string_view verifier);

}  // namespace tavlen::devserver
