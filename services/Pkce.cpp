/*
 * Makes random URL-safe text and the challenge of a verifier. randomUrlSafeString has
 * fillRandomBytes fill a buffer, looping until it is full or throwing, and then encodes it;
 * codeChallenge hashes its input and uses the same encoding.
 */
#include "services/Pkce.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>

#include <cerrno>
#include <cstring>

namespace tavlen {
namespace {

QString base64UrlWithoutPadding(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace

QString RandomSourceError::errorDescription() const {
    return QCoreApplication::translate("tavlen::Pkce", "Could not read secure random bytes: %1.")
        .arg(QString::fromLocal8Bit(std::strerror(errorNumber_)));
}

namespace pkce {

namespace {

void fillRandomBytes(char* data, qsizetype size, RandomSource source) {
    qsizetype filled = 0;
    while (filled < size) {
        // Reads of more than 256 bytes may return short; ask again for the rest.
        const ssize_t got = source(data + filled, static_cast<size_t>(size - filled), 0);
        if (got < 0) {
            // A signal interrupted the call before it gave bytes; `filled` is unchanged, so the
            // same range is asked for again.
            if (errno == EINTR) {
                continue;
            }
            throw RandomSourceError(errno);
        }
        // Zero bytes is no progress, and the loop could spin forever; errno need not be set, hence
        // EIO.
        if (got == 0) {
            throw RandomSourceError(EIO);
        }
        filled += got;
    }
}

}  // namespace

QString randomUrlSafeString(qsizetype byteCount, RandomSource source) {
    QByteArray bytes(byteCount, Qt::Uninitialized);
    fillRandomBytes(bytes.data(), bytes.size(), source);
    return base64UrlWithoutPadding(bytes);
}

QString codeChallenge(const QString& verifier) {
    return base64UrlWithoutPadding(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

}  // namespace pkce
}  // namespace tavlen
