#pragma once
// The releases the update feed offers: published by tests through Control, read by the feed and
// package endpoints. Thread-safe.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavlen::devserver {

struct Release {
    std::string version{};       // the feed's version, compared by the app
    std::string shortVersion{};  // shown to the user; may be empty
    std::string title{};
    std::string notes{};                // release notes, HTML
    std::string fileName{};             // served at /updates/<fileName>
    std::string package{};              // the package's bytes
    std::string signature{};            // base64 Ed25519 signature, written into the feed as given
    std::optional<long long> length{};  // announced length; the package's size when absent
    std::string minimumSystemVersion{};

    long long announcedLength() const { return length.value_or(static_cast<long long>(package.size())); }
};

class ReleaseShelf {
public:
    // Replaces a release with the same file name.
    void publish(Release release);
    void clear();
    std::vector<Release> releases() const;
    std::optional<Release> byFileName(const std::string& fileName) const;

private:
    mutable std::mutex mutex_;
    std::vector<Release> releases_;
};

// The RSS 2.0 appcast of the releases, with package addresses under `origin`.
std::string appcastXml(const std::vector<Release>& releases, const std::string& origin);

}  // namespace tavlen::devserver
