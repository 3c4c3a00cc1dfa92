#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct KLCrashHostInfoVersion {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t revision = 0;

    bool operator==(const KLCrashHostInfoVersion&) const = default;
};

// The running kernel's version, from its release text ("6.1.0-18-amd64" gives 6.1.0).
class KLCrashHostInfo {
public:
    /// Nothing when the release cannot be read (logged).
    static std::optional<KLCrashHostInfo> currentHostInfo();

    /// Reads major, minor and revision from the start of a release text. Whatever cannot be
    /// read stays 0, and the text's format is logged as unexpected.
    static KLCrashHostInfoVersion parseRelease(const std::string& release);

    const KLCrashHostInfoVersion& kernelVersion() const { return kernelVersion_; }

private:
    explicit KLCrashHostInfo(KLCrashHostInfoVersion version) : kernelVersion_(version) {}

    KLCrashHostInfoVersion kernelVersion_;
};
