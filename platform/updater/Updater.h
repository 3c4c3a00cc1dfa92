// The program's updater: looks for a newer version in the update feed, either silently (the
// start-up probe) or on the user's request with its own windows, and for the latter downloads,
// verifies and installs the package the user accepts. It reports to its owner through five
// notifications: a valid update was found, no update was found (also when the only newer version
// cannot be verified), the user made a choice about an offered update, an update was installed,
// and the update cycle finished (for every check, with or without error). Once a version is
// installed, later checks of this process look for versions newer than that one.
//
// One cycle runs at a time. A probe asked for during another cycle is dropped; a user check
// during a probe supersedes it, and the superseded probe reports nothing. A skipped version is
// remembered per version in the settings: the probe passes it over, a user check still offers it.
// A package that fails its checks is deleted at once; one handed to the installer stays until the
// next download, since a desktop's software installer may read it after its opener returned.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

#include "platform/updater/Appcast.h"
#include "platform/updater/UpdateTransfer.h"
#include "platform/updater/UpdateUserDriver.h"

class QSettings;

namespace tavlen::updater {

inline constexpr auto kSkippedVersionKey = "updateSkippedVersion";

enum class UpdateCheck { updateInformation, updates };

struct UpdaterConfiguration {
    static constexpr qsizetype kPublicKeyBytes = 32;

    QUrl feedUrl{};
    QByteArray publicKey{};  // raw Ed25519 key, 32 bytes; none in a build without a release key
    QString currentVersion{};
    QString systemVersion{};
    QString downloadFolder{};  // each download gets a private folder of its own inside

    // Without the key nothing could ever be verified, so there are no updates at all.
    bool isEnabled() const { return publicKey.size() == kPublicKeyBytes; }
};

class Updater : public QObject {
    Q_OBJECT

public:
    Updater(UpdaterConfiguration configuration, QSettings& settings, UpdateUserDriver& userDriver,
            QObject* parent = nullptr);
    ~Updater() override;

    // The silent probe: reports what it finds and shows nothing.
    void checkForUpdateInformation();
    // The user's check, with the update windows.
    void checkForUpdates();
    // The user skipped `item` outside the update window: remembered, and reported as that choice.
    void skipVersion(const AppcastItem& item);

    bool isCycleRunning() const { return running_.has_value(); }
    const UpdaterConfiguration& configuration() const { return configuration_; }

signals:
    void didFindValidUpdate(const tavlen::updater::AppcastItem& item);
    void didNotFindUpdate();
    void userDidMakeChoice(tavlen::updater::UpdateChoice choice, const tavlen::updater::AppcastItem& item);
    void didInstallUpdate(const tavlen::updater::AppcastItem& item);
    void didFinishUpdateCycle(tavlen::updater::UpdateCheck check, const QString& error);

private:
    QCoro::Task<> runCycle(UpdateCheck check, int cycle);
    // The update the feed offers; none when there is none (or, for a probe, it was skipped).
    QCoro::Task<std::optional<AppcastItem>> findUpdate(UpdateCheck check, int cycle);
    QCoro::Task<> offer(AppcastItem item, int cycle);
    QCoro::Task<> downloadAndInstall(AppcastItem item, int cycle);
    bool isCurrent(int cycle) const;
    void finishCycle(UpdateCheck check, const QString& error);

    UpdaterConfiguration configuration_;
    QSettings& settings_;
    UpdateUserDriver& userDriver_;
    UpdateTransfer transfer_;
    std::optional<UpdateCheck> running_;
    // Installed by this process, which still runs the version before it.
    std::optional<QString> installedVersion_;
    int cycle_ = 0;
};

}  // namespace tavlen::updater
