// What the program knows about updates, for the views: whether this build has updates at all
// (not without a release key), the newest valid update the updater reported and not yet
// installed, and whether the main window should show its launch alert offering it. Wraps the
// updater (platform/updater/), created on first use, and answers its notifications.
//
// The launch alert comes at most once per process, and never for an update found while the user
// is inside a check of their own (the updater's windows show it then). A user check ends when the
// updater finishes its cycle, with or without error.
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "platform/updater/Updater.h"

class QSettings;

namespace tavlen {

class UpdateService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasAvailableUpdate READ hasAvailableUpdate NOTIFY availableUpdateChanged)
    Q_PROPERTY(QString availableDisplayVersion READ availableDisplayVersion NOTIFY availableUpdateChanged)
    Q_PROPERTY(bool isShowingUpdateAlert READ isShowingUpdateAlert WRITE setIsShowingUpdateAlert NOTIFY
                   isShowingUpdateAlertChanged)
    Q_PROPERTY(bool isPresentingUpdater READ isPresentingUpdater WRITE setIsPresentingUpdater NOTIFY
                   isPresentingUpdaterChanged)

public:
    struct AvailableUpdate {
        QString displayVersion;  // shown to the user, e.g. "1.10"
        QString buildVersion;    // the feed's version, e.g. "1.10.0"
        friend bool operator==(const AvailableUpdate&, const AvailableUpdate&) = default;
    };

    UpdateService(updater::UpdaterConfiguration configuration, QSettings& settings,
                  updater::UpdateUserDriver& windows, QObject* parent = nullptr);
    ~UpdateService() override;

    // False in a build without a release key: both checks then do nothing.
    bool isEnabled() const { return configuration_.isEnabled(); }
    const std::optional<AvailableUpdate>& availableUpdate() const { return availableUpdate_; }
    bool hasAvailableUpdate() const { return availableUpdate_.has_value(); }
    // Empty when there is no update.
    QString availableDisplayVersion() const;
    bool isShowingUpdateAlert() const { return isShowingUpdateAlert_; }
    // Closing the launch alert ("Later") writes false.
    void setIsShowingUpdateAlert(bool showing);
    bool hasPresentedLaunchAlert() const { return hasPresentedLaunchAlert_; }
    bool isPresentingUpdater() const { return isPresentingUpdater_; }
    void setIsPresentingUpdater(bool presenting);

    // The updater, created (not started) on first use.
    updater::Updater& updaterController();

    // The start-up probe: looks for an update without showing anything.
    void checkForUpdateInformation();
    // "Check for Updates..." and the launch alert's "Update": the updater's own windows.
    void checkForUpdates();
    // The launch alert's "Later": only closes the alert; the update stays advertised.
    void dismissUpdateAlert() { setIsShowingUpdateAlert(false); }
    // Skips the advertised version, as "Skip This Version" in the update window does.
    void skipAvailableUpdate();

signals:
    void availableUpdateChanged();
    void isShowingUpdateAlertChanged();
    void isPresentingUpdaterChanged();

private:
    void updaterDidFindValidUpdate(const updater::AppcastItem& item);
    void updaterDidNotFindUpdate();
    void updaterUserDidMakeChoice(updater::UpdateChoice choice, const updater::AppcastItem& item);
    void updaterDidInstallUpdate();
    void updaterDidFinishUpdateCycle();
    void setAvailableUpdate(std::optional<AvailableUpdate> update);

    updater::UpdaterConfiguration configuration_;
    QSettings& settings_;
    updater::UpdateUserDriver& windows_;

    std::optional<AvailableUpdate> availableUpdate_;
    std::optional<updater::AppcastItem> availableItem_;
    bool isShowingUpdateAlert_ = false;
    bool hasPresentedLaunchAlert_ = false;
    bool isPresentingUpdater_ = false;
    std::unique_ptr<updater::Updater> updaterController_;
};

}  // namespace tavlen
