/*
 * Keeps the offered releases in a mutex-guarded list and turns a list of them into the feed's XML.
 * Readers get copies, so they can build a feed or send a package without holding the lock, and a
 * later publish or clear does not touch what they hold. The feed points at each package by file
 * name, the key under which publish replaces and byFileName finds a release.
 */
#include "devserver/releases.h"

#include <algorithm>

#include "devserver/wire.h"

namespace tavlen::devserver {

void ReleaseShelf::publish(Release release) {
    std::lock_guard lock(mutex_);
    // Must come before the push, which moves from release and its fileName. A republished file
    // goes to the end: a, b, then a again gives b, a.
    std::erase_if(releases_, [&](const Release& held) { return held.fileName == release.fileName; });
    releases_.push_back(std::move(release));
}

void ReleaseShelf::clear() {
    std::lock_guard lock(mutex_);
    releases_.clear();
}

std::vector<Release> ReleaseShelf::releases() const {
    std::lock_guard lock(mutex_);
    return releases_;
}

std::optional<Release> ReleaseShelf::byFileName(const std::string& fileName) const {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(releases_.begin(), releases_.end(),
                                    [&](const Release& held) { return held.fileName == fileName; });
    return found == releases_.end() ? std::nullopt : std::optional<Release>(*found);
}

std::string appcastXml(const std::vector<Release>& releases, const std::string& origin) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<rss version=\"2.0\" xmlns:tavlen=\"https://tavlentext.com/xmlns/appcast\">\n"
        "<channel>\n<title>Tavlen Text</title>\n";
    for (const Release& release : releases) {
        xml += "<item>\n<title>" + markupEscaped(release.title) + "</title>\n";
        xml += "<description>" + markupEscaped(release.notes) + "</description>\n";
        xml += "<enclosure url=\"" + markupEscaped(origin + "/updates/" + release.fileName) + "\" length=\"" +
               std::to_string(release.announcedLength()) +
               "\" type=\"application/vnd.debian.binary-package\" tavlen:version=\"" +
               markupEscaped(release.version) + "\"";
        // An empty optional field leaves its attribute out instead of writing a blank one.
        if (!release.shortVersion.empty()) {
            xml += " tavlen:shortVersionString=\"" + markupEscaped(release.shortVersion) + "\"";
        }
        if (!release.minimumSystemVersion.empty()) {
            xml += " tavlen:minimumSystemVersion=\"" + markupEscaped(release.minimumSystemVersion) + "\"";
        }
        xml += " tavlen:edSignature=\"" + markupEscaped(release.signature) + "\"/>\n</item>\n";
    }
    xml += "</channel>\n</rss>\n";
    return xml;
}

}  // namespace tavlen::devserver
