// The updater against the local service double: probes, user checks, downloads that must be
// refused, and the hand-over to a recording installer. The windows are a scripted stand-in here;
// the service test drives the real ones.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "devserver/devserver.h"
#include "platform/updater/PackageInstaller.h"
#include "platform/updater/Updater.h"
#include "tests/platform/updater/UpdateTestSupport.h"
#include "tests/ui/Eventually.h"

namespace tavlen::updater {
namespace {

using testing::fakePackage;
using testing::signedRelease;

// Drives a real updater against a local server through whole check cycles. A test publishes
// releases or scripts answers for a path, runs a check until its cycle ends, then compares the
// emitted signals, the log of window calls, the installer's runs and what is left in the download
// folder. Scripted answers are used up one per request, after which the path serves the published
// content again. The fixture's server, settings and windows are shared by all checks within one
// test, so counts and logs add up across them.
devserver::ScriptedResponse answer(std::function<void(devserver::ScriptedResponse&)> setUp) {
    devserver::ScriptedResponse response;
    setUp(response);
    return response;
}
devserver::ScriptedResponse redirectTo(const std::string& location) {
    return answer([&](auto& response) { response.redirect = location; });
}
devserver::ScriptedResponse withStatus(int status) {
    return answer([&](auto& response) { response.status = status; });
}
devserver::ScriptedResponse withBody(const QByteArray& body) {
    return answer([&](auto& response) {
        response.body = body.toStdString();
        response.contentType = "application/octet-stream";
    });
}

// An answer that stops before its announced length: the connection closes after `body`.
devserver::ScriptedResponse cutOffAfter(const std::string& body) {
    // The answer is written out by hand so that the header can promise more than is sent: a body
    // of 5000 bytes is announced as 6000.
    return answer([&](auto& response) {
        response.raw = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                       std::to_string(body.size() + 1000) + "\r\n\r\n" + body;
    });
}

// Appends a short entry to `shown` for each call except progress, so a test can compare the entire
// sequence and not just its outcome. `choice` and `cancelDownload` must be set before the check
// starts.
struct ScriptedWindows : UpdateUserDriver {
    UpdateChoice choice = UpdateChoice::install;
    bool cancelDownload = false;
    QStringList shown;
    QList<AppcastItem> offered;
    QString error;

    // Answers at once without suspending, so the updater carries on as if the user had clicked
    // immediately.
    QCoro::Task<UpdateChoice> chooseUpdateAction(const AppcastItem& item, const QString&) override {
        offered.append(item);
        shown.append("offer " + item.displayVersion());
        co_return choice;
    }
    void showUpToDate(const QString& version) override { shown.append("up to date " + version); }
    void showUnverifiableUpdate(const AppcastItem& item) override {
        shown.append("unverifiable " + item.displayVersion());
    }
    void showDownloadStarted(const AppcastItem&, std::function<void()> cancel) override {
        shown.append("download");
        // Cancelling from inside this call means the updater has to cope with a cancel that
        // arrives before showDownloadStarted has returned.
        if (cancelDownload) {
            cancel();
        }
    }
    // Not recorded, because the number of progress calls depends on how the data arrives and would
    // make the sequences unpredictable.
    void showDownloadProgress(qint64, qint64) override {}
    void showInstalling() override { shown.append("installing"); }
    void showError(const QString& message) override {
        shown.append("error");
        // The text is kept apart from `shown`, so the sequences stay comparable whatever the
        // message says.
        error = message;
    }
    void dismissUpdateWindows() override { shown.append("dismissed"); }
    void showInstalled(const AppcastItem& item) override {
        shown.append("installed " + item.displayVersion());
    }
};

class UpdaterTest : public ::testing::Test {
protected:
    // This runs after the members are built, so the updater already exists when the command is
    // stored. The tests rely on it reading the setting later than its construction.
    void SetUp() override { settings.setValue(kInstallerCommandKey, installer.command()); }

    // Runs a check to the end of its cycle and returns the cycle's error.
    QString run(void (Updater::*check)()) {
        // The spy must exist before the check starts, because a cycle can end before the call
        // returns, as it does for a refused feed address.
        QSignalSpy finished(&updater, &Updater::didFinishUpdateCycle);
        (updater.*check)();
        // wait() only notices signals emitted from now on, so a cycle that has already ended is
        // looked for first; otherwise the test would sit out the 20 seconds and fail.
        EXPECT_TRUE(!finished.isEmpty() || finished.wait(20000));
        // The second signal argument is the error text, and empty means that the cycle ended
        // without one. A cycle that never ended gives a text of its own, so it cannot pass for
        // success.
        return finished.isEmpty() ? QStringLiteral("never finished") : finished.last().at(1).toString();
    }
    // A download folder that was never created also gives an empty list.
    QStringList leftInDownloads() const {
        return QDir(downloads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
    void publish(const std::string& version) {
        server.control().publishRelease(signedRelease(version, fakePackage(version)));
    }

    // The order of these members matters, as they are built from top to bottom. The folder comes
    // before the paths inside it, and the updater comes last because it uses the server, the
    // settings and the windows. Destruction runs in reverse, so the updater goes before anything
    // it refers to.
    QTemporaryDir folder;
    QString downloads = folder.filePath("downloads");
    devserver::DevServer server;
    // Starts the server while the fixture is being built, before the updater's configuration asks
    // for the feed's address.
    int port = server.start();
    QSettings settings{folder.filePath("settings.ini"), QSettings::IniFormat};
    testing::RecordingInstaller installer{folder.path()};
    ScriptedWindows windows;
    Updater updater{testing::testConfiguration(server, downloads), settings, windows};
};

TEST_F(UpdaterTest, ProbeReportsTheNewestVersionAndShowsNothing) {
    publish("1.9");
    publish("1.10");
    QSignalSpy found(&updater, &Updater::didFindValidUpdate);
    EXPECT_EQ(run(&Updater::checkForUpdateInformation), "");
    ASSERT_EQ(found.size(), 1);
    const auto item = found[0][0].value<AppcastItem>();
    EXPECT_EQ(item.version, "1.10");
    EXPECT_EQ(item.releaseNotes, "<p>What is new in 1.10</p>");
    EXPECT_TRUE(windows.shown.isEmpty());
}

TEST_F(UpdaterTest, ProbePassesOverASkippedVersionButNotANewerOne) {
    publish("1.1");
    settings.setValue(kSkippedVersionKey, "1.1");
    QSignalSpy notFound(&updater, &Updater::didNotFindUpdate);
    QSignalSpy found(&updater, &Updater::didFindValidUpdate);
    run(&Updater::checkForUpdateInformation);
    EXPECT_EQ(notFound.size(), 1);

    publish("1.2");
    run(&Updater::checkForUpdateInformation);
    // The spy has watched both probes, so a count of one also proves that the first probe did not
    // report the skipped 1.1.
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0][0].value<AppcastItem>().version, "1.2");
}

TEST_F(UpdaterTest, UserCheckWithNothingNewSaysSo) {
    publish("1.0");
    QSignalSpy notFound(&updater, &Updater::didNotFindUpdate);
    EXPECT_EQ(run(&Updater::checkForUpdates), "");
    EXPECT_EQ(notFound.size(), 1);
    EXPECT_EQ(windows.shown, QStringList({"up to date 1.0"}));
}

TEST_F(UpdaterTest, SkipInTheWindowIsRememberedForThatVersion) {
    publish("1.1");
    windows.choice = UpdateChoice::skip;
    QSignalSpy choices(&updater, &Updater::userDidMakeChoice);
    run(&Updater::checkForUpdates);
    ASSERT_EQ(choices.size(), 1);
    EXPECT_EQ(choices[0][0].value<UpdateChoice>(), UpdateChoice::skip);
    EXPECT_EQ(settings.value(kSkippedVersionKey).toString(), "1.1");
    EXPECT_TRUE(installer.runs().isEmpty());
    // Skipping has to end the cycle before any download, so the server must not have seen a
    // request for the package.
    EXPECT_TRUE(server.control().requests("/updates/tavlen-text_1.1_amd64.deb").empty());
}

TEST_F(UpdaterTest, GoodPackageReachesTheInstallerAndStaysUntilTheNextDownload) {
    const QByteArray package = fakePackage("1.1");
    server.control().publishRelease(signedRelease("1.1", package));
    QSignalSpy installed(&updater, &Updater::didInstallUpdate);
    EXPECT_EQ(run(&Updater::checkForUpdates), "");
    EXPECT_EQ(windows.shown,
              QStringList({"offer 1.1", "download", "installing", "dismissed", "installed 1.1"}));
    ASSERT_EQ(installed.size(), 1);
    EXPECT_EQ(installed[0][0].value<AppcastItem>().version, "1.1");
    ASSERT_EQ(installer.runs().size(), 1);
    // The recorded line is the path of the package the installer was given, inside a download-
    // folder under the configured one.
    const QString handedOver = installer.runs()[0];
    EXPECT_TRUE(handedOver.startsWith(downloads + "/download-")) << handedOver.toStdString();
    EXPECT_TRUE(handedOver.endsWith("/tavlen-text_1.1_amd64.deb"));
    EXPECT_EQ(installer.lastPackage(), package);
    EXPECT_TRUE(QFile::exists(handedOver));

    // Installed: neither check offers that version again, though this process still runs 1.0.
    QSignalSpy found(&updater, &Updater::didFindValidUpdate);
    run(&Updater::checkForUpdateInformation);
    EXPECT_EQ(run(&Updater::checkForUpdates), "");
    EXPECT_TRUE(found.isEmpty());
    // The installed 1.1 is now the version named as current, not the 1.0 the updater was
    // configured with.
    EXPECT_EQ(windows.shown.last(), "up to date 1.1");
    ASSERT_EQ(installer.runs().size(), 1);

    publish("1.2");
    run(&Updater::checkForUpdates);
    ASSERT_EQ(installer.runs().size(), 2);
    // The earlier package is removed once the next download takes place, so a single entry
    // remains: the one for 1.2.
    EXPECT_FALSE(QFile::exists(handedOver));
    EXPECT_EQ(leftInDownloads().size(), 1);
}

TEST_F(UpdaterTest, UserCheckSaysThatANewerVersionCannotBeVerifiedAndDownloadsNothing) {
    struct Case {
        const char* name;
        std::function<void(devserver::Release&)> spoil;
    };
    const Case cases[] = {
        {"no signature", [](devserver::Release& release) { release.signature.clear(); }},
        {"short signature", [](devserver::Release& release) { release.signature = "c2hvcnQ="; }},
        {"signature not base64", [](devserver::Release& release) { release.signature.replace(4, 2, "!*"); }},
        {"length 0", [](devserver::Release& release) { release.length = 0; }},
        {"negative length", [](devserver::Release& release) { release.length = -5; }},
        {"length beyond what a package may have",
         [](devserver::Release& release) { release.length = kMaxPackageBytes + 1; }},
    };
    for (const Case& c : cases) {
        // Server and windows outlive each case. Without clearing both, the next round would meet
        // the previous release and its log entry.
        server.control().clearReleases();
        windows.shown.clear();
        devserver::Release release = signedRelease("1.1", fakePackage("1.1"));
        c.spoil(release);
        server.control().publishRelease(release);
        QSignalSpy notFound(&updater, &Updater::didNotFindUpdate);
        QSignalSpy found(&updater, &Updater::didFindValidUpdate);
        // The probe must leave the windows alone, so the single "unverifiable" entry expected
        // below comes from the user check that follows.
        EXPECT_EQ(run(&Updater::checkForUpdateInformation), "") << c.name;
        EXPECT_EQ(run(&Updater::checkForUpdates), "") << c.name;
        EXPECT_EQ(windows.shown, QStringList({"unverifiable 1.1"})) << c.name;
        // One report from the probe and one from the user check.
        EXPECT_EQ(notFound.size(), 2) << c.name;
        EXPECT_TRUE(found.isEmpty()) << c.name;
    }
    EXPECT_TRUE(server.control().requests("/updates/tavlen-text_1.1_amd64.deb").empty());

    // A usable older update is still offered rather than the newer one that cannot be verified.
    publish("1.0.5");
    // The last spoiled 1.1 is still published, since releases are only cleared at the start of a
    // round. The feed now offers an unusable 1.1 and a usable 1.0.5, and the usable one wins
    // although it is older.
    run(&Updater::checkForUpdates);
    EXPECT_EQ(windows.shown.last(), "installed 1.0.5");
}

TEST_F(UpdaterTest, InstallerThatFailsIsReported) {
    testing::RecordingInstaller failing(folder.path(), 100);
    // Replaces the command stored by SetUp; the exit code 100 must turn up in the message.
    settings.setValue(kInstallerCommandKey, failing.command());
    publish("1.1");
    EXPECT_EQ(run(&Updater::checkForUpdates),
              "The package installer did not install the update (exit code 100).");
    EXPECT_EQ(windows.shown.last(), "error");
}

// Each case publishes a release whose package must never reach the installer.
struct RefusedPackage {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // Gets the intact package and decides both what is published and how the server answers for
    // it.
    std::function<void(devserver::Control&, const QByteArray& package)> publish;
    // A distinctive fragment of the expected error, not the full text.
    const char* message;
};

class RefusedPackageTest : public UpdaterTest, public ::testing::WithParamInterface<RefusedPackage> {};

TEST_P(RefusedPackageTest, IsDeletedReportedAndNeverInstalled) {
    GetParam().publish(server.control(), fakePackage("1.1"));
    const QString error = run(&Updater::checkForUpdates);
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().message))) << error.toStdString();
    // The window and the end-of-cycle signal must carry the same message.
    EXPECT_EQ(windows.error, error);
    EXPECT_TRUE(installer.runs().isEmpty());
    // The download- folder has to go too, not just the file in it.
    EXPECT_TRUE(leftInDownloads().isEmpty()) << leftInDownloads().join(' ').toStdString();
}

// Contains the version, so scripting this path only affects a release published as 1.1.
const std::string packagePath = "/updates/tavlen-text_1.1_amd64.deb";

INSTANTIATE_TEST_SUITE_P(
    Packages, RefusedPackageTest,
    ::testing::Values(RefusedPackage{"Tampered",
                                     [](devserver::Control& control, const QByteArray& package) {
                                         QByteArray tampered = package;
                                         tampered[1000] = 'X';
                                         // Publishes the changed bytes with the signature of the
                                         // original. The size is unchanged, so the length check
                                         // passes and the signature check has to catch it.
                                         control.publishRelease(signedRelease("1.1", tampered, package));
                                     },
                                     "is not signed by Tavlen Text"},
                      RefusedPackage{"Truncated",
                                     [](devserver::Control& control, const QByteArray& package) {
                                         control.publishRelease(signedRelease("1.1", package));
                                         // This answer is complete as far as HTTP is concerned, so
                                         // the transfer itself succeeds. Only comparing the 5000
                                         // bytes received with the 200,000 of the package shows
                                         // that it is too short.
                                         control.script(packagePath, {withBody(package.left(5000))});
                                     },
                                     "is incomplete"},
                      RefusedPackage{"CutOffMidway",
                                     [](devserver::Control& control, const QByteArray& package) {
                                         control.publishRelease(signedRelease("1.1", package));
                                         // Here the header promises 6000 bytes and 5000 arrive, so
                                         // the transfer itself fails and the message differs from
                                         // that of the truncated package.
                                         control.script(packagePath,
                                                        {cutOffAfter(package.left(5000).toStdString())});
                                     },
                                     "answer broke off"},
                      RefusedPackage{"LongerThanAnnounced",
                                     [](devserver::Control& control, const QByteArray& package) {
                                         devserver::Release release = signedRelease("1.1", package);
                                         // The feed announces 199,999 bytes for a package of
                                         // 200,000. The signature does fit the full package, so
                                         // the size alone must lead to the refusal.
                                         release.length = package.size() - 1;
                                         control.publishRelease(release);
                                     },
                                     "larger than announced"},
                      RefusedPackage{"RedirectedToPlainHttp",
                                     [](devserver::Control& control, const QByteArray& package) {
                                         control.publishRelease(signedRelease("1.1", package));
                                         // The feed and the first address are allowed; the refusal
                                         // has to come from checking the redirect's target as
                                         // well.
                                         control.script(packagePath,
                                                        {redirectTo("http://updates.tavlentext.com/p.deb")});
                                     },
                                     "redirected to an address that is not secure"},
                      RefusedPackage{"Missing",
                                     [](devserver::Control& control, const QByteArray& package) {
                                         control.publishRelease(signedRelease("1.1", package));
                                         control.script(packagePath, {withStatus(404)});
                                     },
                                     "status 404"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdaterTest, FeedOverPlainHttpOrRedirectedThereIsRefusedAndTheCycleStillEnds) {
    publish("1.1");
    server.control().script("/updates/appcast.xml", {redirectTo("http://tavlentext.com/appcast.xml")});
    EXPECT_EQ(run(&Updater::checkForUpdateInformation),
              "The update server redirected to an address that is not secure.");

    Updater remote({.feedUrl = QUrl("http://tavlentext.com/updates/appcast.xml")}, settings, windows);
    QSignalSpy finished(&remote, &Updater::didFinishUpdateCycle);
    remote.checkForUpdates();
    // There is no waiting here: the address is refused before any request is made, so the cycle
    // must already have ended when checkForUpdates returns.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished[0][1].toString().contains("is not secure"));
    EXPECT_EQ(finished[0][0].value<UpdateCheck>(), UpdateCheck::updates);
    EXPECT_EQ(windows.shown.last(), "error");
}

TEST_F(UpdaterTest, RedirectBetweenAllowedAddressesIsFollowed) {
    publish("1.1");
    // The redirect leads back to the same path. The first request uses up the scripted answer, so
    // the second one gets the real feed and does not go round in circles.
    server.control().script("/updates/appcast.xml", {redirectTo(server.baseUrl() + "/updates/appcast.xml")});
    QSignalSpy found(&updater, &Updater::didFindValidUpdate);
    EXPECT_EQ(run(&Updater::checkForUpdateInformation), "");
    EXPECT_EQ(found.size(), 1);
}

TEST_F(UpdaterTest, DamagedFeedOrServerErrorEndsTheCycleWithAnError) {
    // Two answers for two checks: the first run gets the broken XML, the second the 503.
    server.control().script("/updates/appcast.xml", {withBody("<rss><channel><item>"), withStatus(503)});
    EXPECT_TRUE(run(&Updater::checkForUpdateInformation).startsWith("The update feed is damaged"));
    EXPECT_EQ(run(&Updater::checkForUpdateInformation), "The update server answered with status 503.");
}

TEST_F(UpdaterTest, FeedCutOffAfterAWellFormedPartIsAnErrorNotUpToDate) {
    publish("1.1");
    // What arrives is a complete feed with an empty channel, which on its own would mean that
    // there is no update. The missing 1000 announced bytes must turn this into an error, or the
    // user would be told that an outdated version is current.
    server.control().script("/updates/appcast.xml",
                            {cutOffAfter(R"(<rss version="2.0"><channel></channel></rss>)")});
    QSignalSpy notFound(&updater, &Updater::didNotFindUpdate);
    EXPECT_TRUE(run(&Updater::checkForUpdates).startsWith("The update server's answer broke off"));
    EXPECT_TRUE(notFound.isEmpty());
    EXPECT_EQ(windows.shown, QStringList({"error"}));
}

// A limit on the size of files stands in for a full disk: the write that crosses it is cut short,
// the next one is refused.
class FileSizeLimit {
public:
    // By default SIGXFSZ ends the process, so it is ignored before the limit is lowered; a write
    // over the limit then fails with EFBIG. The limit applies to every file the process writes,
    // not just the package.
    explicit FileSizeLimit(rlim_t bytes) : ignoredSignal_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Only the soft limit changes. An unprivileged process could not raise a lowered hard
        // limit again, and later tests would be stuck with it.
        const rlimit limit{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit is lifted before the signal's handling is restored, so no write can meet the
        // low limit while the signal would still end the process.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, ignoredSignal_);
    }
    // A copy would restore the limit and the handler a second time, possibly while the original is
    // still in use.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    // Holds the handler that was in place before, which the destructor puts back.
    void (*ignoredSignal_)(int);
};

TEST_F(UpdaterTest, PackageTheDiskCannotHoldIsReportedWithTheReasonAndDeleted) {
    publish("1.1");
    // 50,000 bytes are well below the 200,000 of the package, so saving fails partway. The limit
    // stays in force until the test ends.
    const FileSizeLimit fullDisk(50'000);
    EXPECT_EQ(run(&Updater::checkForUpdates),
              "The update package could not be saved: " + QString::fromLocal8Bit(std::strerror(EFBIG)));
    EXPECT_TRUE(installer.runs().isEmpty());
    EXPECT_TRUE(leftInDownloads().isEmpty()) << leftInDownloads().join(' ').toStdString();
}

TEST_F(UpdaterTest, CancelledDownloadInstallsNothingAndIsNoError) {
    publish("1.1");
    windows.cancelDownload = true;
    // The empty text is the point: a cancel by the user ends the cycle but is not reported as an
    // error.
    EXPECT_EQ(run(&Updater::checkForUpdates), "");
    EXPECT_EQ(windows.shown.last(), "dismissed");
    EXPECT_TRUE(installer.runs().isEmpty());
    EXPECT_TRUE(leftInDownloads().isEmpty());
}

TEST_F(UpdaterTest, UserCheckSupersedesARunningProbeWhichThenReportsNothing) {
    publish("1.1");
    // The delay holds back the first feed answer, so the probe cannot finish before the user check
    // takes over.
    server.control().script(
        "/updates/appcast.xml",
        {answer([](auto& response) { response.delay = std::chrono::milliseconds(2000); })});
    // Dismissing ends the cycle right after the offer, without a download.
    windows.choice = UpdateChoice::dismiss;
    QSignalSpy finished(&updater, &Updater::didFinishUpdateCycle);
    QSignalSpy found(&updater, &Updater::didFindValidUpdate);
    updater.checkForUpdateInformation();
    updater.checkForUpdates();
    ASSERT_TRUE(finished.wait(20000));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].value<UpdateCheck>(), UpdateCheck::updates);
    // Both checks would have found 1.1, so a single report shows that the superseded probe stayed
    // silent.
    EXPECT_EQ(found.size(), 1);
    EXPECT_EQ(windows.shown, QStringList({"offer 1.1"}));
}

}  // namespace
}  // namespace tavlen::updater
