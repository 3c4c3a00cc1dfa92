// Checks a downloaded package before anything installs it: its size must be the length the feed
// announced and its Ed25519 signature must verify against the public key built into the program
// (OpenSSL does the cryptography).
#pragma once

#include <QByteArray>
#include <QString>

namespace tavlen::updater {

enum class PackageCheck { valid, unreadable, wrongLength, badSignature };

// An Ed25519 signature's length; the feed's signatures are checked against it before any download.
inline constexpr qsizetype kSignatureBytes = 64;

// `publicKey` is the raw 32-byte key, `signature` the raw 64-byte signature of `data`.
bool hasValidSignature(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey);

// Reads the whole file; blocking, so run it off the UI thread.
PackageCheck checkPackageFile(const QString& path, qint64 expectedLength, const QByteArray& signature,
                              const QByteArray& publicKey);

}  // namespace tavlen::updater
