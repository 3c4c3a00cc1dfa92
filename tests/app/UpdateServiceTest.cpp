// The update service with its real windows against the local service double: the launch alert's
// rules, "Later", "Skip This Version" across a restart, the user's check and what its windows
// show, and packages that must never reach the (recording) installer.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBrowser>

#include "app/UpdateService.h"
#include "devserver/devserver.h"
#include "platform/updater/PackageInstaller.h"
#include "tests/platform/updater/UpdateTestSupport.h"
#include "tests/ui/Eventually.h"
#include "ui/updater/UpdateAvailableDialog.h"
#include "ui/updater/UpdateProgressDialog.h"
#include "ui/updater/UpdateWindows.h"

namespace tavlen {
namespace {

using testing::fakePackage;
using testing::signedRelease;
using UpdateVersion = UpdateService::AvailableUpdate;

// Joins a service to a local release server, a settings file of its own, a recording installer and
// the real windows. A test publishes releases, then drives the service as the program does with
// probe() or as the user does with offerAfterUserCheck(), and reads the result from the service,
// the windows and installer.runs(). Server, settings and windows belong to the fixture, not to the
// service, so a second makeService() stands for a restart of the program.
class UpdateServiceTest : public ::testing::Test {
protected:
    // Puts the recorder in place of the real installer command before any service exists, so an
    // install ends up in installer.runs().
    void SetUp() override { settings.setValue(updater::kInstallerCommandKey, installer.command()); }
    void TearDown() override {
        // Close what a failed test left open before the service goes.
        windows.dismissUpdateWindows();
    }

    std::unique_ptr<UpdateService> makeService() {
        return std::make_unique<UpdateService>(
            testing::testConfiguration(server, folder.filePath("downloads")), settings, windows);
    }
    void publish(const std::string& version) {
        server.control().publishRelease(signedRelease(version, fakePackage(version)));
    }
    // The start-up probe, to the end of its cycle.
    void probe(UpdateService& service) {
        // The spy must exist before the check starts, or a cycle that ends at once would be
        // missed. wait() sees only signals that come after it is called, hence the look at
        // isEmpty() first.
        QSignalSpy finished(&service.updaterController(), &updater::Updater::didFinishUpdateCycle);
        service.checkForUpdateInformation();
        ASSERT_TRUE(!finished.isEmpty() || finished.wait(20000));
    }
    // "Check for Updates...", up to the offer window.
    UpdateAvailableDialog* offerAfterUserCheck(UpdateService& service) {
        service.checkForUpdates();
        // True as soon as the call returns, before the offer window is there. Tests later wait for
        // it to turn false to know that the user's cycle has ended.
        EXPECT_TRUE(service.isPresentingUpdater());
        EXPECT_TRUE(QTest::qWaitFor([&] { return windows.offer() && windows.offer()->isVisible(); }, 20000));
        // May be null when the wait above ran out, so callers assert it before they click a
        // button.
        return windows.offer();
    }
    // Empty when there is no message, so a contains() check fails instead of reading through a
    // null pointer.
    QString messageText() const {
        return windows.message() ? windows.message()->text() + " " + windows.message()->informativeText()
                                 : QString();
    }

    // The order of these members matters. settings and installer take their paths from folder, and
    // port starts the server as it is initialized, so each must stay below what it uses. They are
    // destroyed in reverse: the windows first, the folder last.
    QTemporaryDir folder;
    devserver::DevServer server;
    int port = server.start();
    QSettings settings{folder.filePath("settings.ini"), QSettings::IniFormat};
    testing::RecordingInstaller installer{folder.path()};
    UpdateWindows windows;
};

TEST_F(UpdateServiceTest, NewerVersionRaisesTheLaunchAlertOnceAndLaterKeepsItAdvertised) {
    publish("1.10");
    auto service = makeService();
    QSignalSpy alertChanges(service.get(), &UpdateService::isShowingUpdateAlertChanged);
    QSignalSpy updateChanges(service.get(), &UpdateService::availableUpdateChanged);
    probe(*service);
    EXPECT_EQ(service->availableUpdate(), (UpdateVersion{"1.10", "1.10"}));
    EXPECT_EQ(service->property("availableDisplayVersion").toString(), "1.10");
    EXPECT_TRUE(service->isShowingUpdateAlert());
    EXPECT_TRUE(service->hasPresentedLaunchAlert());
    EXPECT_EQ(alertChanges.size(), 1);
    EXPECT_EQ(updateChanges.size(), 1);
    // A probe raises only the alert; the offer window is left to the user's check.
    EXPECT_FALSE(windows.offer());

    service->dismissUpdateAlert();  // "Later"
    EXPECT_FALSE(service->isShowingUpdateAlert());
    EXPECT_TRUE(service->hasAvailableUpdate());

    probe(*service);
    EXPECT_FALSE(service->isShowingUpdateAlert());
    EXPECT_TRUE(service->hasAvailableUpdate());
    // One change for showing the alert and one for "Later". The second probe finds 1.10 again and
    // adds none.
    EXPECT_EQ(alertChanges.size(), 2);
}

TEST_F(UpdateServiceTest, UpdateFoundDuringTheUsersCheckNeverRaisesTheLaunchAlert) {
    publish("1.1");
    auto service = makeService();
    UpdateAvailableDialog* offer = offerAfterUserCheck(*service);
    ASSERT_TRUE(offer);
    EXPECT_TRUE(service->hasAvailableUpdate());
    EXPECT_FALSE(service->isShowingUpdateAlert());
    EXPECT_FALSE(service->hasPresentedLaunchAlert());
    EXPECT_TRUE(offer->releaseNotes()->toPlainText().contains("What is new in 1.1"));

    offer->laterButton()->click();
    // The cycle ends some time after the click, so the state is read only once it has.
    ASSERT_EVENTUALLY(!service->isPresentingUpdater());
    EXPECT_TRUE(service->hasAvailableUpdate());
    EXPECT_TRUE(installer.runs().isEmpty());

    // The alert was never requested, so the next probe of this process may still raise it.
    probe(*service);
    EXPECT_TRUE(service->isShowingUpdateAlert());
}

TEST_F(UpdateServiceTest, SkipThisVersionClearsTheUpdateAndSurvivesARestart) {
    publish("1.1");
    {
        // The block destroys this service before the next is made, so the skip must have been kept
        // outside it.
        auto service = makeService();
        probe(*service);
        ASSERT_TRUE(service->hasAvailableUpdate());
        UpdateAvailableDialog* offer = offerAfterUserCheck(*service);
        ASSERT_TRUE(offer);
        offer->skipButton()->click();
        ASSERT_EVENTUALLY(!service->isPresentingUpdater());
        EXPECT_FALSE(service->hasAvailableUpdate());
    }
    auto restarted = makeService();
    probe(*restarted);
    EXPECT_FALSE(restarted->hasAvailableUpdate());
    EXPECT_FALSE(restarted->isShowingUpdateAlert());

    // A newer version than the skipped one is offered again.
    publish("1.2");
    probe(*restarted);
    EXPECT_EQ(restarted->availableUpdate(), (UpdateVersion{"1.2", "1.2"}));
}

TEST_F(UpdateServiceTest, SkipFromTheViewsIsRememberedToo) {
    publish("1.1");
    auto service = makeService();
    probe(*service);
    // No window is involved here: the skip goes straight to the service and must be remembered
    // like one from the dialog's button.
    service->skipAvailableUpdate();
    EXPECT_FALSE(service->hasAvailableUpdate());
    // The first service is still alive, so the skip must be stored when it is made, not when the
    // service is destroyed.
    auto restarted = makeService();
    probe(*restarted);
    EXPECT_FALSE(restarted->hasAvailableUpdate());
}

TEST_F(UpdateServiceTest, CheckWithNothingNewSaysSoAndClearsTheUpdate) {
    publish("1.1");
    auto service = makeService();
    probe(*service);
    // The service still advertises 1.1 from the probe. With the feed empty, the check must take
    // that back as well as report that nothing is new.
    server.control().clearReleases();
    service->checkForUpdates();
    ASSERT_EVENTUALLY(!service->isPresentingUpdater());
    EXPECT_FALSE(service->hasAvailableUpdate());
    ASSERT_TRUE(windows.message());
    EXPECT_EQ(windows.message()->text(), "You're up to date!");
    EXPECT_EQ(windows.message()->informativeText(),
              "Tavlen Text 1.0 is currently the newest version available.");
}

TEST_F(UpdateServiceTest, FailedCheckStillEndsTheUsersCycleAndSaysWhy) {
    auto service = makeService();
    devserver::ScriptedResponse failure;
    failure.status = 503;
    // The request for the feed itself fails, so there is no release to offer and the message is
    // the only window to expect.
    server.control().script("/updates/appcast.xml", {failure});
    service->checkForUpdates();
    ASSERT_EVENTUALLY(!service->isPresentingUpdater());
    EXPECT_TRUE(messageText().contains("The update server answered with status 503."))
        << messageText().toStdString();
}

TEST_F(UpdateServiceTest, TamperedPackageIsRefusedWithAClearMessageAndNeverInstalled) {
    const QByteArray package = fakePackage("1.1");
    QByteArray tampered = package;
    // Changes one byte and keeps the size, so a check of the length could not tell. The release
    // hands out these bytes with the signature of the untouched package.
    tampered[4242] = '!';
    server.control().publishRelease(signedRelease("1.1", tampered, package));
    auto service = makeService();
    // The offer still appears, because the bad bytes show only once the package has been
    // downloaded.
    UpdateAvailableDialog* offer = offerAfterUserCheck(*service);
    ASSERT_TRUE(offer);
    offer->installButton()->click();
    ASSERT_EVENTUALLY(!service->isPresentingUpdater());
    EXPECT_EQ(windows.message()->text(), "The update could not be completed.");
    EXPECT_TRUE(messageText().contains("is not signed by Tavlen Text")) << messageText().toStdString();
    // The download window may still exist from the download, so a hidden one is fine.
    EXPECT_FALSE(windows.progress() && windows.progress()->isVisible());
    EXPECT_TRUE(installer.runs().isEmpty());
}

TEST_F(UpdateServiceTest, GoodPackageReachesTheInstallerThroughTheDownloadWindow) {
    const QByteArray package = fakePackage("1.1", 3'000'000);
    server.control().publishRelease(signedRelease("1.1", package));
    auto service = makeService();
    UpdateAvailableDialog* offer = offerAfterUserCheck(*service);
    ASSERT_TRUE(offer);
    offer->installButton()->click();
    ASSERT_EVENTUALLY(windows.progress());
    // Compares only the start, which leaves the label free to add progress after the version.
    EXPECT_TRUE(windows.progress()->statusLabel()->text().startsWith("Downloading Tavlen Text 1.1"));
    ASSERT_EVENTUALLY(!service->isPresentingUpdater());
    // Must stop the test when it fails, since lastPackage() needs a run to report on.
    ASSERT_EQ(installer.runs().size(), 1);
    EXPECT_EQ(installer.lastPackage(), package);
    // Installed: said so, with what is left to do, and no longer advertised, not even by a probe.
    EXPECT_EQ(messageText(),
              "Tavlen Text 1.1 was installed. Quit and start Tavlen Text again to finish the update.");
    EXPECT_FALSE(service->hasAvailableUpdate());
    // The feed still holds 1.1 and the running program is still 1.0, so the service has to
    // remember the install to keep quiet.
    probe(*service);
    EXPECT_FALSE(service->hasAvailableUpdate());
    EXPECT_FALSE(service->isShowingUpdateAlert());
}

// Whatever the feed says is shown as it is written, never rendered as markup.
TEST_F(UpdateServiceTest, VersionsAndNotesFromTheFeedAreShownAsPlainText) {
    devserver::Release release = signedRelease("1.1", fakePackage("1.1"));
    release.shortVersion = "<b>1.1</b>";
    release.notes = "<p>What is <b>new</b></p>";
    server.control().publishRelease(release);
    auto service = makeService();
    UpdateAvailableDialog* offer = offerAfterUserCheck(*service);
    ASSERT_TRUE(offer);
    // Returns how many labels hold the text and checks the format of each. The callers compare the
    // count with 1, because a window without such a label would otherwise pass with nothing
    // checked.
    const auto plainLabelsSaying = [](QWidget& window, const QString& text) {
        int found = 0;
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            if (label->text().contains(text)) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
                ++found;
            }
        }
        return found;
    };
    EXPECT_EQ(plainLabelsSaying(*offer, "Tavlen Text <b>1.1</b> is now available"), 1);
    // Notes lose their tags, where the version keeps them as visible text. Had the bold part been
    // rendered, toHtml() would contain font-weight:700.
    EXPECT_EQ(offer->releaseNotes()->toPlainText(), "What is new");
    EXPECT_FALSE(offer->releaseNotes()->toHtml().contains("font-weight:700")) << "the notes were rendered";
    offer->laterButton()->click();
    ASSERT_EVENTUALLY(!service->isPresentingUpdater());

    // A newer version whose package cannot be verified is named, not offered and not called
    // "up to date".
    devserver::Release unsigned_ = signedRelease("1.2", fakePackage("1.2"));
    unsigned_.shortVersion = "<i>1.2</i>";
    // Only the signature is missing: the package is intact and the version is newer than the
    // running one.
    unsigned_.signature.clear();
    server.control().clearReleases();
    server.control().publishRelease(unsigned_);
    service->checkForUpdates();
    ASSERT_EVENTUALLY(!service->isPresentingUpdater());
    // offer() may still point to the window that "Later" closed above, so it is its visibility
    // that counts.
    EXPECT_FALSE(windows.offer() && windows.offer()->isVisible());
    ASSERT_TRUE(windows.message());
    EXPECT_EQ(windows.message()->text(), "An update is available but cannot be verified.");
    EXPECT_EQ(
        plainLabelsSaying(*windows.message(), "Tavlen Text <i>1.2</i> is offered without a valid signature"),
        1);
    EXPECT_TRUE(installer.runs().isEmpty());
}

TEST_F(UpdateServiceTest, CancelInTheDownloadWindowInstallsNothing) {
    publish("1.1");
    // The package's answer is held: the download is still running when Cancel is clicked.
    devserver::ScriptedResponse held;
    held.hold = true;
    // The path must be the one the feed gives for the 1.1 package. Otherwise the download would
    // not be held and could end before the click on Cancel.
    server.control().script("/updates/tavlen-text_1.1_amd64.deb", {held});
    auto service = makeService();
    UpdateAvailableDialog* offer = offerAfterUserCheck(*service);
    ASSERT_TRUE(offer);
    offer->installButton()->click();
    ASSERT_EVENTUALLY(windows.progress() && windows.progress()->isVisible());
    windows.progress()->cancelButton()->click();
    ASSERT_EVENTUALLY(!service->isPresentingUpdater());
    // The user chose to stop, so the cycle ends without a message, unlike a download that fails.
    EXPECT_FALSE(windows.message());
    EXPECT_TRUE(installer.runs().isEmpty());
}

}  // namespace
}  // namespace tavlen
