// The reporter object in this process: its paths, the pending report, live reports, and the one
// enable a process gets. Crashes are in crash_matrix_test.cpp.

#include "crashreporter/report/report_format.h"
#include "crashreporter/reporter/crash_reporter.h"
#include "tests/crashreporter/support/report_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>

namespace klcrash::test {
namespace {

KLCrashReporterConfig config_at(const std::string& base) {
    return KLCrashReporterConfig(KLCrashReporterConfig::SignalHandlerTypeBSD, 1, false, base);
}

// The report info section comes first in every report we write: header, its tag (field 9), its
// length, then user_requested as field 1.
bool user_requested(const std::vector<uint8_t>& report) {
    return report.size() > 11 && report[8] == 0x4a && report[10] == 0x08 && report[11] == 1;
}

class TemporaryDirectory {
public:
    TemporaryDirectory() {
        char path[] = "/tmp/klcrash-reporter.XXXXXX";
        path_ = mkdtemp(path) != nullptr ? path : "";
    }
    ~TemporaryDirectory() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(CrashReporterPaths, FollowTheBasePathOrTheUserCacheDirectory) {
    const KLCrashReporter based("com.example/app/x", "1", std::nullopt, config_at("/base"));
    EXPECT_EQ(based.crashReportDirectory(), "/base/com.kestrinlabs.crashreporter.data/com.example_app_x");
    EXPECT_EQ(based.crashReportPath(),
              "/base/com.kestrinlabs.crashreporter.data/com.example_app_x/live_report.klcrash");
    EXPECT_EQ(based.queuedCrashReportDirectory(),
              "/base/com.kestrinlabs.crashreporter.data/com.example_app_x/queued_reports");

    const char* saved = std::getenv("XDG_CACHE_HOME");
    const std::string restore = saved != nullptr ? saved : "";
    setenv("XDG_CACHE_HOME", "/cache/home", 1);
    const KLCrashReporter cached("app", "1", std::nullopt, KLCrashReporterConfig());
    EXPECT_EQ(cached.crashReportDirectory(), "/cache/home/com.kestrinlabs.crashreporter.data/app");
    saved != nullptr ? setenv("XDG_CACHE_HOME", restore.c_str(), 1) : unsetenv("XDG_CACHE_HOME");
}

TEST(CrashReporterPendingReport, IsFoundLoadedAndPurged) {
    const TemporaryDirectory base;
    const KLCrashReporter reporter("app", "1", std::nullopt, config_at(base.path()));
    KLCrashError error;
    EXPECT_FALSE(reporter.hasPendingCrashReport());
    EXPECT_FALSE(reporter.loadPendingCrashReportData(&error).has_value());
    EXPECT_FALSE(reporter.purgePendingCrashReport(&error));
    EXPECT_EQ(error.code, KLCrashReporterErrorOperatingSystem);

    ASSERT_TRUE(reporter.populateCrashReportDirectory(&error)) << error.message;
    std::ofstream(reporter.crashReportPath()) << "klcrash";
    EXPECT_TRUE(reporter.hasPendingCrashReport());
    EXPECT_EQ(reporter.loadPendingCrashReportData(&error),
              KLCrashReporter::Bytes({'k', 'l', 'c', 'r', 'a', 's', 'h'}));
    EXPECT_TRUE(reporter.purgePendingCrashReport(&error));
    EXPECT_FALSE(reporter.hasPendingCrashReport());
}

TEST(CrashReporterPendingReport, IsReadOnlyUpToTheSizeAReportMayHave) {
    const TemporaryDirectory base;
    const KLCrashReporter reporter("app", "1", std::nullopt, config_at(base.path()));
    KLCrashError error;
    ASSERT_TRUE(reporter.populateCrashReportDirectory(&error)) << error.message;
    std::ofstream(reporter.crashReportPath()) << "";
    for (const size_t size : {report::kMaxReportBytes, report::kMaxReportBytes + 1}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(truncate(reporter.crashReportPath().c_str(), static_cast<off_t>(size)), 0);
        error = {};
        const auto bytes = reporter.loadPendingCrashReportData(&error);
        if (size <= report::kMaxReportBytes) {
            ASSERT_TRUE(bytes.has_value()) << error.message;
            EXPECT_EQ(bytes->size(), size);
        } else {
            EXPECT_FALSE(bytes.has_value());
            EXPECT_EQ(error.code, KLCrashReporterErrorCrashReportInvalid);
        }
    }
}

TEST(CrashReporterLiveReport, IsUserRequestedWithSigtrapAndTheCustomData) {
    KLCrashReporter reporter("com.example.live", "2.0", "2.0.1", config_at("/nonexistent"));
    reporter.setCustomData(KLCrashReporter::Bytes{9, 8, 7});
    KLCrashError error;
    const auto bytes = reporter.generateLiveReport(&error);
    ASSERT_TRUE(bytes.has_value()) << error.message;
    EXPECT_TRUE(user_requested(*bytes));
    const auto report = KLCrashReport::fromData(*bytes, &error);
    ASSERT_NE(report, nullptr) << error.message;
    EXPECT_EQ(report->signalInfo().name(), "SIGTRAP");
    EXPECT_EQ(report->customData(), KLCrashReporter::Bytes({9, 8, 7}));
    ASSERT_FALSE(report->threads().empty());
    EXPECT_TRUE(report->threads()[0].crashed());
    EXPECT_EQ(report->applicationInfo().applicationMarketingVersion(), "2.0.1");
}

TEST(CrashReporterEnable, AProcessGetsOneAttemptEvenWhenItFailed) {
    // A base path under a file cannot hold the crash directory, so the first attempt fails.
    const TemporaryDirectory base;
    std::ofstream(base.path() + "/file") << "";
    KLCrashReporter first("app", "1", std::nullopt, config_at(base.path() + "/file"));
    KLCrashError error;
    EXPECT_FALSE(first.enableCrashReporter(&error));
    EXPECT_EQ(error.code, KLCrashReporterErrorOperatingSystem);

    KLCrashReporter second("app", "1", std::nullopt, config_at(base.path()));
    EXPECT_FALSE(second.enableCrashReporter(&error));
    EXPECT_EQ(error.domain, KLCrashReporterErrorDomain);
    EXPECT_EQ(error.code, KLCrashReporterErrorResourceBusy);
    EXPECT_EQ(error.message, "A KLCrashReporter instance has already been enabled");
}

}  // namespace
}  // namespace klcrash::test
