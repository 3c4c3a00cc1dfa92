/*
 * Builds signed update releases for a development server, the updater configuration that accepts
 * them, and a fake package installer. signedRelease() signs the package with an Ed25519 key, and
 * testConfiguration() gives the updater the public key to check it with. RecordingInstaller writes
 * a shell script that leaves its traces in a folder, where runs() and lastPackage() look for them
 * afterwards.
 */
#include "tests/platform/updater/UpdateTestSupport.h"

#include <openssl/evp.h>

#include <QDir>
#include <QFile>

#include <memory>
#include <stdexcept>

namespace tavlen::testing {
namespace {

// The test key pair: only the tests sign with it, and the program never trusts it.
constexpr auto kTestSeedBase64 = "ANS8Ovhwm+ezjzKoLved8ct3hBssvXjqdX4vNIZrc0o=";
// Belongs to the seed above: change both together, or signatures no longer verify.
constexpr auto kTestPublicKeyBase64 = "42yUfmiWKcuwyGC+F2XhwG0dF/iudFrQT7E/tFR2zmg=";

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// An unreadable file gives an empty result, so runs() and lastPackage() are simply empty before
// the installer has run.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

QByteArray testUpdatePublicKey() {
    return QByteArray::fromBase64(kTestPublicKeyBase64);
}

QByteArray signWithTestKey(const QByteArray& data) {
    const QByteArray seed = QByteArray::fromBase64(kTestSeedBase64);
    const std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.constData()), seed.size()));
    const std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    QByteArray signature(64, '\0');
    size_t length = signature.size();
    // Ed25519 does its own hashing, so no digest is named and the data is signed in one call. The
    // length passed in is the buffer's size, the 64 bytes of an Ed25519 signature.
    if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(data.constData()), data.size()) != 1) {
        throw std::runtime_error("signing with the test key failed");
    }
    return signature;
}

// Pads by position, so the same arguments give the same bytes: for "1.1" the header takes 24 bytes
// and the padding starts with 'y', 'z', 'a'. A size below the header's length does not cut it.
QByteArray fakePackage(const std::string& version, int size) {
    QByteArray package = "!<arch>\ntavlen-text " + QByteArray::fromStdString(version) + "\n";
    while (package.size() < size) {
        package += static_cast<char>('a' + package.size() % 26);
    }
    return package;
}

// Null signedContent signs the package itself; other content, even empty but not null, gives a
// signature that does not fit the package.
devserver::Release signedRelease(const std::string& version, const QByteArray& package,
                                 const QByteArray& signedContent) {
    const QByteArray signature = signWithTestKey(signedContent.isNull() ? package : signedContent);
    return {.version = version,
            .shortVersion = version,
            .title = "Tavlen Text " + version,
            .notes = "<p>What is new in " + version + "</p>",
            .fileName = "tavlen-text_" + version + "_amd64.deb",
            .package = package.toStdString(),
            .signature = signature.toBase64().toStdString()};
}

QUrl feedUrl(devserver::DevServer& server) {
    return QUrl(QString::fromStdString(server.baseUrl() + "/updates/appcast.xml"));
}

updater::UpdaterConfiguration testConfiguration(devserver::DevServer& server, const QString& downloadFolder) {
    return {.feedUrl = feedUrl(server),
            .publicKey = testUpdatePublicKey(),
            .currentVersion = QStringLiteral("1.0"),
            .systemVersion = QStringLiteral("12"),
            .downloadFolder = downloadFolder};
}

// Each run appends its arguments as one line and replaces the copied package, before exiting with
// exitCode, so failing installs are recorded too.
RecordingInstaller::RecordingInstaller(const QString& folder, int exitCode) : folder(folder) {
    QFile script(QDir(folder).filePath(QStringLiteral("installer.sh")));
    script.open(QIODevice::WriteOnly);
    script.write(QStringLiteral("#!/bin/sh\n"
                                "echo \"$*\" >> '%1/runs'\n"
                                "cp \"$1\" '%1/package'\n"
                                "exit %2\n")
                     .arg(folder)
                     .arg(exitCode)
                     .toUtf8());
    // Closed before it can be run: Linux refuses to execute a file still open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString RecordingInstaller::command() const {
    return QDir(folder).filePath(QStringLiteral("installer.sh")) + QStringLiteral(" %f");
}

// The line break that ends each run would otherwise add an empty entry; a run without arguments is
// dropped as well.
QStringList RecordingInstaller::runs() const {
    return QString::fromUtf8(readFile(QDir(folder).filePath(QStringLiteral("runs"))))
        .split(u'\n', Qt::SkipEmptyParts);
}

QByteArray RecordingInstaller::lastPackage() const {
    return readFile(QDir(folder).filePath(QStringLiteral("package")));
}

}  // namespace tavlen::testing
