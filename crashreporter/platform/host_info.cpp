/*
 * Turns the kernel's release text into three numbers. currentHostInfo fetches the text and hands
 * it to parseRelease, which drives a scanner whose position only moves forward. Without a text
 * there is no result, while a malformed one still gives a version holding the parts read before
 * the scan stopped.
 */
#include "crashreporter/platform/host_info.h"

#include "crashreporter/platform/system_facts.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

class ReleaseScanner {
public:
    explicit ReleaseScanner(const std::string& text) : text_(text) {}

    bool scanNumber(uint64_t* value) {
        skipSpaces();
        size_t end = position_;
        uint64_t number = 0;
        while (end < text_.size() && std::isdigit(static_cast<unsigned char>(text_[end])))
            number = number * 10 + static_cast<uint64_t>(text_[end++] - '0');
        // Without a digit *value is left untouched, which is how parts that cannot be read keep
        // their 0.
        if (end == position_)
            return false;
        position_ = end;
        *value = number;
        return true;
    }

    bool scanDot() {
        skipSpaces();
        if (position_ >= text_.size() || text_[position_] != '.')
            return false;
        ++position_;
        return true;
    }

private:
    void skipSpaces() {
        while (position_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[position_])))
            ++position_;
    }

    // Held by reference, so the text must outlive the scanner.
    const std::string& text_;
    size_t position_ = 0;
};

}  // namespace

std::optional<KLCrashHostInfo> KLCrashHostInfo::currentHostInfo() {
    const std::optional<std::string> release = klcrash_system_fact_text("kern.osrelease");
    if (!release) {
        // Copied at once, since the library calls below may change errno.
        const int error = errno;
        std::fprintf(stderr, "[KLCrashReporter] Failed to fetch kern.osrelease value %d: %s\n", error,
                     std::strerror(error));
        return std::nullopt;
    }
    return KLCrashHostInfo(parseRelease(*release));
}

KLCrashHostInfoVersion KLCrashHostInfo::parseRelease(const std::string& release) {
    KLCrashHostInfoVersion version;
    ReleaseScanner scanner(release);
    // && stops at the first failure: "6.1-rc" gives 6, 1 and 0 and is logged, while "6.1.0-18" is
    // complete, as nothing after the third number is looked at.
    const bool complete = scanner.scanNumber(&version.major) && scanner.scanDot() &&
                          scanner.scanNumber(&version.minor) && scanner.scanDot() &&
                          scanner.scanNumber(&version.revision);
    if (!complete)
        std::fprintf(stderr, "[KLCrashReporter] Unexpected kern.osrelease string format: %s\n",
                     release.c_str());
    return version;
}
