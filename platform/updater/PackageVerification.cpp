#include "platform/updater/PackageVerification.h"

#include <openssl/evp.h>

#include <QFile>

#include <memory>

namespace tavlen::updater {
namespace {

constexpr qsizetype kPublicKeyBytes = 32;

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

bool hasValidSignature(const QByteArray& data, const QByteArray& signature, const QByteArray& publicKey) {
    if (publicKey.size() != kPublicKeyBytes || signature.size() != kSignatureBytes) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()),
        static_cast<size_t>(publicKey.size())));
    const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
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
    if (file.size() != expectedLength) {
        return PackageCheck::wrongLength;
    }
    const QByteArray data = file.readAll();
    if (data.size() != expectedLength) {
        return PackageCheck::unreadable;
    }
    return hasValidSignature(data, signature, publicKey) ? PackageCheck::valid : PackageCheck::badSignature;
}

}  // namespace tavlen::updater
