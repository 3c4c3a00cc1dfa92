// The update feed: an RSS 2.0 channel whose items each offer one release package.
//
//   <rss version="2.0" xmlns:tavlen="https://tavlentext.com/xmlns/appcast">
//     <channel><item>
//       <title>Tavlen Text 1.2</title>
//       <description><![CDATA[<p>What changed</p>]]></description>
//       <enclosure url="https://…/tavlen-text_1.2_amd64.deb" length="1234567"
//                  type="application/vnd.debian.binary-package" tavlen:version="1.2.0"
//                  tavlen:shortVersionString="1.2" tavlen:edSignature="<base64, 64 bytes>"
//                  tavlen:minimumSystemVersion="12"/>
//     </item></channel>
//   </rss>
//
// The signature is an Ed25519 signature of the whole package file. Items without a version or an
// enclosure are left out. Items whose package could never be installed (no https or loopback
// address, no positive length or one beyond kMaxPackageBytes, no 64-byte signature) are kept,
// marked, so that a user's check can say that a newer version exists but cannot be verified.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace tavlen::updater {

inline constexpr auto kAppcastNamespace = "https://tavlentext.com/xmlns/appcast";

// No package of the program comes near this; one announced larger would fill the disk before its
// signature could be checked, so it is never downloaded.
inline constexpr qint64 kMaxPackageBytes = 512LL * 1024 * 1024;

struct AppcastItem {
    QString title;
    QString releaseNotes;  // the item's description, HTML
    QUrl url;
    qint64 length = 0;
    QString type;
    QString version;               // compared with ours to find the update
    QString shortVersion;          // shown to the user; may be empty
    QByteArray signature;          // decoded, 64 bytes
    QString minimumSystemVersion;  // the lowest operating-system version it runs on; may be empty
    // False when the package cannot be verified (see above): it is never downloaded.
    bool hasUsablePackage = true;

    // What the user sees: the short version string, or the version when there is none.
    QString displayVersion() const { return shortVersion.isEmpty() ? version : shortVersion; }

    friend bool operator==(const AppcastItem&, const AppcastItem&) = default;
};

// A feed that is not well-formed RSS. The message is for the user.
class AppcastError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The usable items, in feed order. Throws AppcastError.
QList<AppcastItem> parseAppcast(const QByteArray& xml);

// The newest item that is newer than `currentVersion` and runs on `systemVersion`, among those
// with a usable package; only when none of them has one, the newest without. None when there is
// no such item.
std::optional<AppcastItem> newestUpdate(const QList<AppcastItem>& items, const QString& currentVersion,
                                        const QString& systemVersion);

}  // namespace tavlen::updater
