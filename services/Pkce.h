// The random state and code verifier of a browser sign-in, and the challenge derived from the
// verifier (S256 of RFC 7636, in unpadded base64url text).
#pragma once

#include "model/LocalizedError.h"

#include <QString>

#include <sys/random.h>
#include <sys/types.h>

namespace tavlen {

// The system's random generator failed. The sign-in must stop: a predictable state or verifier
// would let someone else finish it.
class RandomSourceError : public LocalizedError {
public:
    explicit RandomSourceError(int errorNumber) : errorNumber_(errorNumber) {}
    int errorNumber() const { return errorNumber_; }
    QString errorDescription() const override;

private:
    int errorNumber_;
};

namespace pkce {

// getrandom(2)'s signature, so that a test can hand in a source that fails.
using RandomSource = ssize_t (*)(void* buffer, size_t length, unsigned int flags);

// Unpadded base64url text of `byteCount` random bytes: 16 bytes give 22 characters, 32 give 43.
// Throws RandomSourceError when the source fails; never returns text of unfilled bytes.
QString randomUrlSafeString(qsizetype byteCount, RandomSource source = &getrandom);

// base64url(SHA-256(UTF-8 of the verifier)) without padding: 43 characters.
QString codeChallenge(const QString& verifier);

}  // namespace pkce
}  // namespace tavlen
