/*
 * Lays out an application's crash directory and gives a report left in it back to the caller,
 * either read in place or taken, which also removes it. The constructor settles the directory, and
 * the report and queue paths are built from it on each call. Both ways of reading go through
 * load_report, which turns the outcome of read_report_file into a KLCrashError. Failures come back
 * as false or nullopt, with details where the caller passed an error pointer. setCustomData also
 * reaches the process-wide handler context, whose writer serves the crash handlers.
 */
#include "crashreporter/reporter/crash_reporter.h"

#include "crashreporter/report/report_format.h"
#include "crashreporter/reporter/report_file_read.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kDataDirectoryName = "com.kestrinlabs.crashreporter.data";

// A relative XDG_CACHE_HOME counts as unset: "cache" with HOME=/home/u gives /home/u/.cache.
std::string user_cache_directory() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
        return cache;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.cache";
}

KLCrashError os_error(const std::string& message, int code) {
    return {KLCrashReporterErrorDomain, KLCrashReporterErrorOperatingSystem,
            message + ": " + std::strerror(code), code};
}

bool fail(KLCrashError* error, const std::string& message) {
    // Read first, since building the error text below may change errno.
    const int code = errno;
    if (error != nullptr)
        *error = os_error(message, code);
    return false;
}

// mkdir -p, user-only.
bool make_directories(const std::string& path, KLCrashError* error) {
    // The search starts at 1 to skip the root slash. For "/a/b" the prefixes are "/a" and then,
    // with slash at npos, the whole path, after which the loop returns. A directory that already
    // exists is accepted with the mode it has.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(error, "Could not create " + prefix);
        if (slash == std::string::npos)
            return true;
    }
}

std::optional<KLCrashReporter::Bytes> load_report(const std::string& path, KLCrashError* error) {
    KLCrashReporter::Bytes bytes;
    switch (klcrash::reporter::read_report_file(path, &bytes)) {
        case klcrash::reporter::ReportFileRead::Read:
            return bytes;
        case klcrash::reporter::ReportFileRead::TooLarge:
            if (error != nullptr)
                *error = {KLCrashReporterErrorDomain, KLCrashReporterErrorCrashReportInvalid,
                          "Crash report is larger than the " +
                              std::to_string(klcrash::report::kMaxReportBytes) + " bytes a report may hold",
                          0};
            return std::nullopt;
        case klcrash::reporter::ReportFileRead::NotRegularFile:
            if (error != nullptr)
                *error = {KLCrashReporterErrorDomain, KLCrashReporterErrorCrashReportInvalid,
                          path + " is not a regular file", 0};
            return std::nullopt;
        case klcrash::reporter::ReportFileRead::Unreadable:
            break;
    }
    // Unreadable is the one outcome that gets here, because its errno tells the cause; the two
    // refusals above carry code 0 instead.
    fail(error, "Could not read " + path);
    return std::nullopt;
}

}  // namespace

KLCrashReporter::KLCrashReporter(std::string applicationIdentifier, std::string applicationVersion,
                                 std::optional<std::string> applicationMarketingVersion,
                                 KLCrashReporterConfig config)
    : config_(std::move(config)),
      applicationIdentifier_(std::move(applicationIdentifier)),
      applicationVersion_(std::move(applicationVersion)),
      applicationMarketingVersion_(std::move(applicationMarketingVersion)) {
    // Works on the member, as the parameter has been moved from. Replacing "/" keeps the
    // identifier a single path component: "team/app" becomes "team_app".
    std::string component = applicationIdentifier_;
    std::replace(component.begin(), component.end(), '/', '_');
    crashReportDirectory_ =
        config_.basePath().value_or(user_cache_directory()) + "/" + kDataDirectoryName + "/" + component;
}

std::string KLCrashReporter::crashReportPath() const {
    return crashReportDirectory_ + "/live_report.klcrash";
}

std::string KLCrashReporter::queuedCrashReportDirectory() const {
    return crashReportDirectory_ + "/queued_reports";
}

bool KLCrashReporter::populateCrashReportDirectory(KLCrashError* error) const {
    return make_directories(crashReportDirectory_, error) &&
           make_directories(queuedCrashReportDirectory(), error);
}

bool KLCrashReporter::hasPendingCrashReport() const {
    // Whatever exists at the path counts, even a directory, so true does not promise that a load
    // will succeed.
    struct stat info {};
    return stat(crashReportPath().c_str(), &info) == 0;
}

std::optional<KLCrashReporter::Bytes> KLCrashReporter::loadPendingCrashReportData(KLCrashError* error) const {
    return load_report(crashReportPath(), error);
}

std::optional<KLCrashReporter::Bytes> KLCrashReporter::takePendingCrashReportData(KLCrashError* error) const {
    // Named after this process and this take: two takes at once never share a name.
    static std::atomic<uint64_t> takes{0};
    const std::string taken =
        crashReportPath() + ".taken." + std::to_string(getpid()) + "." + std::to_string(++takes);
    // Both names are in one directory, so the rename is atomic: when two takes race, one moves the
    // file and the other gets ENOENT.
    if (rename(crashReportPath().c_str(), taken.c_str()) != 0) {
        if (errno != ENOENT) {
            fail(error, "Could not take " + crashReportPath() + ", which stays unread");
        } else if (error != nullptr) {
            *error = {
                KLCrashReporterErrorDomain, KLCrashReporterErrorNoPendingReport,
                "No pending crash report at " + crashReportPath() + " (another process may have taken it)",
                ENOENT};
        }
        return std::nullopt;
    }
    std::optional<Bytes> bytes = load_report(taken, error);
    // Done after a failed load too. load_report has already copied errno into the error, so unlink
    // cannot disturb it.
    unlink(taken.c_str());
    return bytes;
}

bool KLCrashReporter::purgePendingCrashReport(KLCrashError* error) const {
    return unlink(crashReportPath().c_str()) == 0 || fail(error, "Could not remove " + crashReportPath());
}

void KLCrashReporter::setCustomData(std::optional<Bytes> data) {
    customData_ = std::move(data);
    const Bytes empty;
    // No data reaches the writer as length zero. enableCrashReporter calls this again with a copy
    // once it has initialised the shared writer; live reports instead pass customData_ to a writer
    // of their own.
    const Bytes& bytes = customData_ ? *customData_ : empty;
    klcrash_log_writer_set_custom_data(&klcrash::reporter::handler_context().writer, bytes.data(),
                                       bytes.size());
}

uint32_t KLCrashReporter::asyncSymbolicationStrategy() const {
    // Keeps the two lowest bits, so 6 (binary 110) becomes 2.
    return static_cast<uint32_t>(config_.symbolicationStrategy() & 3);
}
