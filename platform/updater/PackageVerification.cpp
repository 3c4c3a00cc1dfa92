/*
 * Decides whether a package file on disk is the one that was announced, by length first and then
 * by an Ed25519 signature over its full contents. The cryptographic functions come from a table of
 * pointers filled at run time, which is shared by all later checks in the process. Each obstacle
 * on the way, from a missing library to a key OpenSSL rejects, ends as "not valid" rather than as
 * an exception.
 */
#include "platform/updater/PackageVerification.h"

#include <openssl/evp.h>

#include <QFile>
#include <QLibrary>
#include <QLoggingCategory>

#include <memory>
#include <optional>

Q_LOGGING_CATEGORY(lcPackageVerification, "tavlen.updater.verification")

namespace tavlen::updater {
namespace {

constexpr qsizetype kPublicKeyBytes = 32;

// OpenSSL's libcrypto, opened the first time a package is checked rather than with the program:
// nothing else in it needs the library, whose thousands of symbols would otherwise be bound at
// every start. The package depends on it by hand.
struct Libcrypto {
    decltype(&EVP_PKEY_new_raw_public_key) newRawPublicKey;
    decltype(&EVP_PKEY_free) freeKey;
    decltype(&EVP_MD_CTX_new) newContext;
    decltype(&EVP_MD_CTX_free) freeContext;
    decltype(&EVP_DigestVerifyInit) digestVerifyInit;
    decltype(&EVP_DigestVerify) digestVerify;
};

// The table is handed out only when all six functions were found, so callers need no null checks
// on single entries. The pointers outlive `library`, because destroying a QLibrary does not unload
// what it loaded.
std::optional<Libcrypto> openLibcrypto() {
    QLibrary library(QStringLiteral("crypto"), 3);
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    const auto find = [&library]<typename Function>(Function*& function, const char* name) {
        function = reinterpret_cast<Function*>(library.resolve(name));
        return function != nullptr;
    };
    Libcrypto functions{};
    if (!find(functions.newRawPublicKey, "EVP_PKEY_new_raw_public_key") ||
        !find(functions.freeKey, "EVP_PKEY_free") || !find(functions.newContext, "EVP_MD_CTX_new") ||
        !find(functions.freeContext, "EVP_MD_CTX_free") ||
        !find(functions.digestVerifyInit, "EVP_DigestVerifyInit") ||
        !find(functions.digestVerify, "EVP_DigestVerify")) {
        qCCritical(lcPackageVerification) << "No package can be verified:" << library.errorString();
        return std::nullopt;
    }
    return functions;
}

// Nothing when the library cannot be opened: then no signature verifies.
const Libcrypto* libcrypto() {
    // Initialised once, even with several pool threads arriving together. A failure is kept as
    // well: the library is not tried again until the program restarts.
    static const std::optional<Libcrypto> opened = openLibcrypto();
    return opened ? &*opened : nullptr;
}

}  // namespace

bool hasValidSignature(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey) {
    // Tested before libcrypto() so that input of the wrong size never causes the library to be
    // loaded.
    if (publicKey.size() != kPublicKeyBytes || signature.size() != kSignatureBytes) {
        return false;
    }
    const Libcrypto* crypto = libcrypto();
    if (crypto == nullptr) {
        return false;
    }
    const auto freeKey = [crypto](EVP_PKEY* key) { crypto->freeKey(key); };
    const auto freeContext = [crypto](EVP_MD_CTX* context) { crypto->freeContext(context); };
    const std::unique_ptr<EVP_PKEY, decltype(freeKey)> key(
        crypto->newRawPublicKey(EVP_PKEY_ED25519, nullptr,
                                reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                static_cast<size_t>(publicKey.size())),
        freeKey);
    const std::unique_ptr<EVP_MD_CTX, decltype(freeContext)> context(crypto->newContext(), freeContext);
    // No digest is named because Ed25519 does its own hashing; OpenSSL expects null there.
    if (!key || !context ||
        crypto->digestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    // Ed25519 works only through this one-shot call, not with data fed in pieces. The result must
    // be compared with 1: errors can be negative, which a plain truth test would take for success.
    return crypto->digestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                static_cast<size_t>(signature.size()),
                                reinterpret_cast<const unsigned char*>(data.constData()),
                                static_cast<size_t>(data.size())) == 1;
}

PackageCheck checkPackageFile(const QString& path, qint64 expectedLength, const QByteArray& signature,
                              const QByteArray& publicKey) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return PackageCheck::unreadable;
    }
    // The cheap test comes first, so a file of the wrong size is never read into memory.
    if (file.size() != expectedLength) {
        return PackageCheck::wrongLength;
    }
    const QByteArray data = file.readAll();
    // The size was right a moment ago, so a short read means a read error or a file that changed
    // meanwhile.
    if (data.size() != expectedLength) {
        return PackageCheck::unreadable;
    }
    return hasValidSignature(data, signature, publicKey) ? PackageCheck::valid : PackageCheck::badSignature;
}

}  // namespace tavlen::updater
