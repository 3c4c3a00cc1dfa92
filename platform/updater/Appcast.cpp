/*
 * Turns the XML of the update feed into release items and picks the one to offer. parseAppcast()
 * walks down to the items, and readItem() builds each from its child elements, with
 * readEnclosure() decoding the package's attributes and isUsable() judging them. A fault in one
 * package's attributes drops or marks that item, while broken XML throws and loses the whole feed.
 * Signatures are decoded and measured here, not verified.
 */
#include "platform/updater/Appcast.h"

#include <QXmlStreamReader>

#include "platform/updater/PackageVerification.h"
#include "platform/updater/UpdateUrlPolicy.h"
#include "platform/updater/VersionOrder.h"

namespace tavlen::updater {
namespace {

// The package's attributes before they are judged; 0 or an empty value stands for one that was
// missing or unreadable.
struct Enclosure {
    QUrl url;
    qint64 length = 0;
    QString type;
    QString version;
    QString shortVersion;
    QByteArray signature;
    QString minimumSystemVersion;
};

Enclosure readEnclosure(const QXmlStreamAttributes& attributes) {
    // Attributes are matched by namespace address, so the feed may bind it to any prefix.
    const QString ns = QString::fromLatin1(kAppcastNamespace);
    Enclosure enclosure;
    // Strict parsing leaves a malformed address invalid instead of repairing it, and isUsable()
    // then refuses it.
    enclosure.url = QUrl(attributes.value(QLatin1String("url")).toString().trimmed(), QUrl::StrictMode);
    bool numeric = false;
    enclosure.length = attributes.value(QLatin1String("length")).toLongLong(&numeric);
    // A missing, non-numeric or overflowing length ends as 0, which isUsable() refuses.
    if (!numeric) {
        enclosure.length = 0;
    }
    enclosure.type = attributes.value(QLatin1String("type")).toString();
    enclosure.version = attributes.value(ns, QLatin1String("version")).toString().trimmed();
    enclosure.shortVersion = attributes.value(ns, QLatin1String("shortVersionString")).toString().trimmed();
    // Without the abort option Qt would skip illegal characters and decode the rest. Here a single
    // one, even a space, leaves the signature empty, and its size then fails isUsable().
    const auto decoded =
        QByteArray::fromBase64Encoding(attributes.value(ns, QLatin1String("edSignature")).toLatin1(),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (decoded) {
        enclosure.signature = *decoded;
    }
    enclosure.minimumSystemVersion =
        attributes.value(ns, QLatin1String("minimumSystemVersion")).toString().trimmed();
    return enclosure;
}

// The upper limit is inclusive: a length of 536870912 bytes passes, 536870913 does not.
bool isUsable(const Enclosure& enclosure) {
    return enclosure.url.isValid() && isAllowedUpdateUrl(enclosure.url) && enclosure.length > 0 &&
           enclosure.length <= kMaxPackageBytes && enclosure.signature.size() == kSignatureBytes;
}

// Reads one <item>; the reader stands on its start element and ends on its end element.
std::optional<AppcastItem> readItem(QXmlStreamReader& reader) {
    AppcastItem item;
    std::optional<Enclosure> enclosure;
    // Ends at the item's end element or on an error. Each branch has to consume its child up to
    // that child's end, or the loop would take nested elements for the item's own.
    while (reader.readNextStartElement()) {
        // The empty namespace keeps out elements of RSS extensions that share a name. A repeated
        // title replaces the earlier one, whereas the first enclosure stays.
        if (reader.namespaceUri().isEmpty() && reader.name() == u"title") {
            item.title = reader.readElementText().trimmed();
        } else if (reader.namespaceUri().isEmpty() && reader.name() == u"description") {
            // HTML must come escaped or as CDATA: readElementText() raises an error on a child
            // element, which ends the parse and makes parseAppcast() throw.
            item.releaseNotes = reader.readElementText().trimmed();
        } else if (reader.namespaceUri().isEmpty() && reader.name() == u"enclosure" && !enclosure) {
            // The attributes are read before skipping, as they belong to the start element the
            // reader stands on now.
            enclosure = readEnclosure(reader.attributes());
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    if (!enclosure || enclosure->version.isEmpty()) {
        return std::nullopt;
    }
    item.url = enclosure->url;
    item.length = enclosure->length;
    item.type = enclosure->type;
    item.version = enclosure->version;
    item.shortVersion = enclosure->shortVersion;
    item.signature = enclosure->signature;
    item.minimumSystemVersion = enclosure->minimumSystemVersion;
    item.hasUsablePackage = isUsable(*enclosure);
    return item;
}

}  // namespace

QList<AppcastItem> parseAppcast(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    // Empty input and text that is not XML fail here too.
    if (!reader.readNextStartElement() || reader.name() != u"rss") {
        throw AppcastError("The update feed is not an RSS feed.");
    }
    QList<AppcastItem> items;
    bool sawChannel = false;
    while (reader.readNextStartElement()) {
        // Only the first channel counts; later ones are skipped.
        if (reader.name() != u"channel" || sawChannel) {
            reader.skipCurrentElement();
            continue;
        }
        sawChannel = true;
        while (reader.readNextStartElement()) {
            if (reader.name() == u"item") {
                if (auto item = readItem(reader)) {
                    items.append(std::move(*item));
                }
            } else {
                reader.skipCurrentElement();
            }
        }
    }
    // The loops above stop on an error just as they do at the end, so a feed cut off halfway is
    // noticed here and the items read so far are dropped. Tested before the missing channel, which
    // may merely follow from the damage.
    if (reader.hasError()) {
        throw AppcastError("The update feed is damaged: " + reader.errorString().toStdString());
    }
    if (!sawChannel) {
        throw AppcastError("The update feed has no channel.");
    }
    return items;
}

std::optional<AppcastItem> newestUpdate(const QList<AppcastItem>& items, const QString& currentVersion,
                                        const QString& systemVersion) {
    std::optional<AppcastItem> newest;
    for (const AppcastItem& item : items) {
        // The minimum is inclusive: an item asking for 12 runs on 12.
        const bool runsHere = item.minimumSystemVersion.isEmpty() ||
                              compareVersions(item.minimumSystemVersion, systemVersion) <= 0;
        const bool isNewer = compareVersions(item.version, currentVersion) > 0;
        if (!runsHere || !isNewer) {
            continue;
        }
        // A usable package outranks a higher version without one. Running 1.2, with 1.4 unusable
        // and 1.3 usable, the result is 1.3 in either feed order: 1.3 replaces 1.4, and 1.4 cannot
        // replace 1.3. Of two equal items the first in the feed stays.
        const bool better = !newest || (item.hasUsablePackage && !newest->hasUsablePackage) ||
                            (item.hasUsablePackage == newest->hasUsablePackage &&
                             compareVersions(item.version, newest->version) > 0);
        if (better) {
            newest = item;
        }
    }
    return newest;
}

}  // namespace tavlen::updater
