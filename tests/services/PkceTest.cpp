/*
 * Checks the PKCE helpers: the challenge for a known verifier, the length and alphabet of random
 * strings, and what happens when the random source fails or delivers slowly. The last test passes
 * its own byte sources as the second argument of randomUrlSafeString, which makes errors and short
 * reads repeatable.
 */
#include "services/Pkce.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace tavlen {
namespace {

TEST(PkceTest, ChallengeOfTheStandardsExample) {
    EXPECT_EQ(pkce::codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(PkceTest, RandomStringsAreUnpaddedBase64Url) {
    // Base64 without padding needs 4n/3 characters, rounded up: 16 bytes give 22 and 1000 give
    // 1334.
    const std::pair<qsizetype, qsizetype> lengths[] = {{0, 0}, {1, 2}, {16, 22}, {32, 43}, {1000, 1334}};
    for (const auto& [bytes, characters] : lengths) {
        const QString text = pkce::randomUrlSafeString(bytes);
        EXPECT_EQ(text.size(), characters) << bytes;
        EXPECT_FALSE(text.contains(u'+') || text.contains(u'/') || text.contains(u'=')) << text.toStdString();
    }
    EXPECT_NE(pkce::randomUrlSafeString(32), pkce::randomUrlSafeString(32));
}

ssize_t failingSource(void*, size_t, unsigned int) {
    errno = ENOSYS;
    return -1;
}

// Hands out one byte per call, interrupted every other call.
ssize_t tricklingSource(void* buffer, size_t, unsigned int) {
    static bool interrupt = false;
    interrupt = !interrupt;
    if (interrupt) {
        errno = EINTR;
        return -1;
    }
    static_cast<unsigned char*>(buffer)[0] = 0xFF;
    return 1;
}

TEST(PkceTest, AFailingGeneratorStopsInsteadOfReturningZeros) {
    try {
        pkce::randomUrlSafeString(32, &failingSource);
        FAIL() << "text was made without random bytes";
    } catch (const RandomSourceError& error) {
        EXPECT_EQ(error.errorNumber(), ENOSYS);
        EXPECT_TRUE(
            error.errorDescription().startsWith(QStringLiteral("Could not read secure random bytes")));
    }
    // Three bytes of 0xFF are 24 set bits, or four groups of 63, written as '_'. This takes six
    // calls, three of them interrupted, so EINTR must be retried and short reads joined.
    EXPECT_EQ(pkce::randomUrlSafeString(3, &tricklingSource), QStringLiteral("____"));
}

}  // namespace
}  // namespace tavlen
