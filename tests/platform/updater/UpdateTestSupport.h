// What the updater's tests share: the test signing key (it exists only here; the program trusts a
// different key), and publishing signed releases on the local service double.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <ostream>
#include <string>

#include "devserver/devserver.h"
#include "platform/updater/Updater.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tavlen::testing {

// The raw 32-byte public half of the test key.
QByteArray testUpdatePublicKey();
// The Ed25519 signature of `data` with the test key.
QByteArray signWithTestKey(const QByteArray& data);

// A package of `size` recognisable bytes; each version gets different content.
QByteArray fakePackage(const std::string& version, int size = 200'000);

// Publishes `package` as `version`, signed with the test key (the signature of `signedContent`
// when given, to publish a package whose signature does not match).
devserver::Release signedRelease(const std::string& version, const QByteArray& package,
                                 const QByteArray& signedContent = {});

// The updater's address of the double's feed.
QUrl feedUrl(devserver::DevServer& server);

// A configuration for this machine's tests: the double's feed, the test key, version 1.0.
updater::UpdaterConfiguration testConfiguration(devserver::DevServer& server, const QString& downloadFolder);

// A shell script that records its arguments and a copy of the package file it is given, then
// exits with `exitCode`: the stand-in for the system's package installer.
struct RecordingInstaller {
    explicit RecordingInstaller(const QString& folder, int exitCode = 0);
    QString command() const;
    // The arguments of each run, one run per line; and the bytes of the last package received.
    QStringList runs() const;
    QByteArray lastPackage() const;

    QString folder;
};

}  // namespace tavlen::testing
