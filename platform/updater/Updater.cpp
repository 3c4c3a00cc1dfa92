/*
 * Drives an update check from the feed to the installed package as a chain of coroutines:
 * runCycle() awaits findUpdate(), and for a user's check goes on through offer() to
 * downloadAndInstall(). Errors travel up this chain as exceptions and are turned into one message
 * in runCycle(), which also ends the cycle. Each cycle carries the number it was started with, and
 * cycle_ holds the newest. After a wait, a coroutine first tests that the updater still exists and
 * that its number is current before it goes on with the check, since either may have changed
 * meanwhile.
 */
#include "platform/updater/Updater.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include "platform/CrossThread.h"
#include "platform/updater/PackageInstaller.h"
#include "platform/updater/PackageVerification.h"

Q_LOGGING_CATEGORY(lcUpdater, "tavlen.updater")

namespace tavlen::updater {
namespace {

// "tavlen_1.2.0_amd64.deb" is kept; "my update.deb", "-x.deb" or an empty name becomes
// "update.deb".
QString packageFileName(const QUrl& url) {
    const QString name = url.fileName();
    // Only the plain characters of a package name, so the installer gets a harmless path.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._+~-]*$"));
    return plain.match(name).hasMatch() ? name : QStringLiteral("update.deb");
}

// Each download gets a private folder (user-only access) of this pattern in the download folder.
constexpr auto kDownloadPattern = "download-XXXXXX";

void removeEarlierDownloads(const QString& downloadFolder) {
    QDir folder(downloadFolder);
    // Creates the download folder when it is missing; QTemporaryDir later makes only its own last
    // level.
    folder.mkpath(QStringLiteral("."));
    for (const QString& name :
         folder.entryList({QStringLiteral("download-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDir(folder.filePath(name)).removeRecursively();
    }
}

// Gives an empty text for a valid package, so it is to be called only after a check that failed.
QString checkFailure(PackageCheck check) {
    switch (check) {
        case PackageCheck::valid:
            break;
        case PackageCheck::unreadable:
            return QObject::tr("The downloaded update could not be read. It was deleted and not installed.");
        case PackageCheck::wrongLength:
            return QObject::tr(
                "The downloaded update does not have the size the update feed announced. "
                "It was deleted and not installed.");
        case PackageCheck::badSignature:
            return QObject::tr(
                "The downloaded update is not signed by Tavlen Text (its signature is not "
                "valid). It was deleted and not installed.");
    }
    return {};
}

}  // namespace

Updater::Updater(UpdaterConfiguration configuration, QSettings& settings, UpdateUserDriver& userDriver,
                 QObject* parent)
    : QObject(parent),
      configuration_(std::move(configuration)),
      settings_(settings),
      userDriver_(userDriver) {}

Updater::~Updater() {
    // A running cycle resumes into a cycle that is no longer current and ends without a word.
    ++cycle_;
    transfer_.cancel();
    // Only a user's check opens windows; a probe has none to close.
    if (running_ == UpdateCheck::updates) {
        userDriver_.dismissUpdateWindows();
    }
}

void Updater::checkForUpdateInformation() {
    if (running_) {
        return;
    }
    runCycle(UpdateCheck::updateInformation, ++cycle_);
}

void Updater::checkForUpdates() {
    if (running_ == UpdateCheck::updates) {
        return;
    }
    // A running probe is superseded: it ends silently and the user's check reports instead.
    ++cycle_;
    transfer_.cancel();
    // runCycle() lifts the cancellation again before its first request, so the cancel() above hits
    // only the old transfer.
    runCycle(UpdateCheck::updates, cycle_);
}

void Updater::skipVersion(const AppcastItem& item) {
    settings_.setValue(QString::fromLatin1(kSkippedVersionKey), item.version);
    emit userDidMakeChoice(UpdateChoice::skip, item);
}

// A probe started as cycle 1 stops being current when a user's check raises cycle_ to 2; from then
// on it may neither report nor touch running_.
bool Updater::isCurrent(int cycle) const {
    return cycle == cycle_;
}

void Updater::finishCycle(UpdateCheck check, const QString& error) {
    // Reset before the signal, so that a receiver may start the next check from its slot.
    running_.reset();
    if (!error.isEmpty()) {
        qCWarning(lcUpdater) << "Update check failed:" << error;
    }
    emit didFinishUpdateCycle(check, error);
}

QCoro::Task<> Updater::runCycle(UpdateCheck check, int cycle) {
    running_ = check;
    transfer_.allowTransfers();
    // The coroutine can outlive the updater; this pointer turns null when the updater is
    // destroyed, while `this` would dangle.
    QPointer<Updater> self(this);
    QString error;
    try {
        std::optional<AppcastItem> item = co_await findUpdate(check, cycle);
        // The pointer is tested first, since isCurrent() itself reads a member.
        if (!self || !isCurrent(cycle)) {
            co_return;
        }
        if (!item) {
            emit didNotFindUpdate();
            if (check == UpdateCheck::updates) {
                // After an install this names the version on disk, not the older one still
                // running.
                userDriver_.showUpToDate(installedVersion_.value_or(configuration_.currentVersion));
            }
        } else if (!item->hasUsablePackage) {
            emit didNotFindUpdate();
            if (check == UpdateCheck::updates) {
                userDriver_.showUnverifiableUpdate(*item);
            }
        } else {
            emit didFindValidUpdate(*item);
            if (check == UpdateCheck::updates) {
                co_await offer(*item, cycle);
            }
        }
    } catch (const UpdateCancelled&) {
        // A cancel by the user leaves `error` empty, so the cycle finishes as if nothing had gone
        // wrong and no message appears.
        if (self && isCurrent(cycle)) {
            userDriver_.dismissUpdateWindows();
        }
    } catch (const UpdateFailure& failure) {
        error = failure.message();
    } catch (const AppcastError& failure) {
        error = QString::fromStdString(failure.what());
    }
    // A superseded cycle leaves before finishCycle(), which would otherwise clear running_ for the
    // cycle that replaced it.
    if (!self || !isCurrent(cycle)) {
        co_return;
    }
    if (!error.isEmpty() && check == UpdateCheck::updates) {
        userDriver_.showError(error);
    }
    finishCycle(check, error);
}

QCoro::Task<std::optional<AppcastItem>> Updater::findUpdate(UpdateCheck check, int cycle) {
    QPointer<Updater> self(this);
    const QByteArray feed = co_await transfer_.fetchFeed(configuration_.feedUrl);
    if (!self || !isCurrent(cycle)) {
        // Thrown only to unwind to runCycle(), which drops it silently for an outdated cycle.
        throw UpdateCancelled();
    }
    // The version installed by this process takes precedence: running 1.0 after installing 1.1,
    // the feed is compared with 1.1, so the same package is not offered again.
    std::optional<AppcastItem> item =
        newestUpdate(parseAppcast(feed), installedVersion_.value_or(configuration_.currentVersion),
                     configuration_.systemVersion);
    const QString skipped = settings_.value(QString::fromLatin1(kSkippedVersionKey)).toString();
    // Compares the exact version text, so skipping 1.2 does not hide a later 1.3 from the probe.
    if (item && check == UpdateCheck::updateInformation && item->version == skipped) {
        co_return std::nullopt;
    }
    co_return item;
}

// `item` is taken by value so that the coroutine owns it across its waits.
QCoro::Task<> Updater::offer(AppcastItem item, int cycle) {
    QPointer<Updater> self(this);
    const UpdateChoice choice = co_await userDriver_.chooseUpdateAction(item, configuration_.currentVersion);
    if (!self || !isCurrent(cycle)) {
        throw UpdateCancelled();
    }
    // Leaves early because skipVersion() already emits userDidMakeChoice; going on would report
    // the choice twice.
    if (choice == UpdateChoice::skip) {
        skipVersion(item);
        co_return;
    }
    emit userDidMakeChoice(choice, item);
    if (choice == UpdateChoice::install) {
        co_await downloadAndInstall(item, cycle);
    }
}

QCoro::Task<> Updater::downloadAndInstall(AppcastItem item, int cycle) {
    QPointer<Updater> self(this);
    removeEarlierDownloads(configuration_.downloadFolder);
    // Deletes itself with its contents when this coroutine ends, so every exception below also
    // clears away the download.
    QTemporaryDir folder(QDir(configuration_.downloadFolder).filePath(QString::fromLatin1(kDownloadPattern)));
    if (!folder.isValid()) {
        throw UpdateFailure(tr("There is no room to download the update: %1").arg(folder.errorString()));
    }
    const QString path = folder.filePath(packageFileName(item.url));
    QFile package(path);
    if (!package.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw UpdateFailure(tr("The update could not be saved: %1").arg(package.errorString()));
    }
    // Holds the guarded pointer instead of `this`, because the window may keep the callback longer
    // than the updater lives.
    userDriver_.showDownloadStarted(item, [self] {
        if (self) {
            self->transfer_.cancel();
        }
    });
    // Named rather than temporary: g++ 12 destroys temporaries of a co_await expression twice.
    const UpdateTransfer::Progress progress = [self](qint64 received, qint64 total) {
        if (self) {
            self->userDriver_.showDownloadProgress(received, total);
        }
    };
    co_await transfer_.download(item.url, item.length, package, progress);
    package.close();
    if (!self || !isCurrent(cycle)) {
        throw UpdateCancelled();
    }
    userDriver_.showInstalling();
    // Copied out here so that the pool thread works on its own values and never touches the
    // updater.
    const QByteArray publicKey = configuration_.publicKey;
    QFuture<PackageCheck> checking = runOnPool(
        *QThreadPool::globalInstance(), [path, length = item.length, signature = item.signature, publicKey] {
            return checkPackageFile(path, length, signature, publicKey);
        });
    const PackageCheck check = co_await checking;
    if (!self || !isCurrent(cycle)) {
        throw UpdateCancelled();
    }
    if (check != PackageCheck::valid) {
        QFile::remove(path);
        throw UpdateFailure(checkFailure(check));
    }
    // Read at the moment of installing, so a changed setting counts without a restart.
    QString command = settings_.value(QString::fromLatin1(kInstallerCommandKey)).toString();
    if (command.isEmpty()) {
        command = defaultInstallerCommand();
    }
    co_await runInstaller(command, path);
    // The desktop's software installer may still be reading the package after its opener
    // returned: the package stays until the next download clears it away.
    folder.setAutoRemove(false);
    // Only the updater's existence matters here: the package is installed by now, so that is
    // recorded and announced even for an outdated cycle. The windows below still belong to the
    // current cycle alone.
    if (!self) {
        co_return;
    }
    // Stored before the signal, so a check started from a slot already compares with the new
    // version.
    installedVersion_ = item.version;
    emit didInstallUpdate(item);
    if (isCurrent(cycle)) {
        userDriver_.dismissUpdateWindows();
        userDriver_.showInstalled(item);
    }
}

}  // namespace tavlen::updater
