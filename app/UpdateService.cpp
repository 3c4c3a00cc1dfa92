/*
 * Turns the updater's notifications into the state that the views read. A found item is stored and
 * may raise the launch alert; an empty result, a skip or an installation clears it again. The
 * setters emit only on a real change, which ends the loop when a slot writes the same value back.
 * The presenting flag spans a user's own check and keeps a find within it from raising the alert.
 */
#include "app/UpdateService.h"

namespace tavlen {

// Settings and windows are kept as references for an updater that may be created much later, so
// both must outlive this service.
UpdateService::UpdateService(updater::UpdaterConfiguration configuration, QSettings& settings,
                             updater::UpdateUserDriver& windows, QObject* parent)
    : QObject(parent), configuration_(std::move(configuration)), settings_(settings), windows_(windows) {}

UpdateService::~UpdateService() = default;

QString UpdateService::availableDisplayVersion() const {
    return availableUpdate_ ? availableUpdate_->displayVersion : QString();
}

void UpdateService::setIsShowingUpdateAlert(bool showing) {
    if (isShowingUpdateAlert_ != showing) {
        // Stored before the signal goes out, because directly connected slots read the new value
        // during the emit.
        isShowingUpdateAlert_ = showing;
        emit isShowingUpdateAlertChanged();
    }
}

void UpdateService::setIsPresentingUpdater(bool presenting) {
    if (isPresentingUpdater_ != presenting) {
        isPresentingUpdater_ = presenting;
        emit isPresentingUpdaterChanged();
    }
}

updater::Updater& UpdateService::updaterController() {
    // Connecting only at creation keeps later calls from adding second connections, which would
    // run each handler twice.
    if (!updaterController_) {
        updaterController_ = std::make_unique<updater::Updater>(configuration_, settings_, windows_);
        using updater::Updater;
        connect(updaterController_.get(), &Updater::didFindValidUpdate, this,
                &UpdateService::updaterDidFindValidUpdate);
        connect(updaterController_.get(), &Updater::didNotFindUpdate, this,
                &UpdateService::updaterDidNotFindUpdate);
        connect(updaterController_.get(), &Updater::userDidMakeChoice, this,
                &UpdateService::updaterUserDidMakeChoice);
        connect(updaterController_.get(), &Updater::didInstallUpdate, this,
                &UpdateService::updaterDidInstallUpdate);
        connect(updaterController_.get(), &Updater::didFinishUpdateCycle, this,
                &UpdateService::updaterDidFinishUpdateCycle);
    }
    return *updaterController_;
}

void UpdateService::checkForUpdateInformation() {
    if (isEnabled()) {
        updaterController().checkForUpdateInformation();
    }
}

void UpdateService::checkForUpdates() {
    if (!isEnabled()) {
        return;
    }
    // Both flags change before the check starts, so the alert is already withdrawn and an update
    // found at once meets the presenting flag.
    setIsShowingUpdateAlert(false);
    setIsPresentingUpdater(true);
    updaterController().checkForUpdates();
}

void UpdateService::skipAvailableUpdate() {
    // Testing the item first also avoids creating an updater when there is nothing to skip.
    if (availableItem_) {
        updaterController().skipVersion(*availableItem_);
    }
}

void UpdateService::updaterDidFindValidUpdate(const updater::AppcastItem& item) {
    availableItem_ = item;
    setAvailableUpdate(AvailableUpdate{item.displayVersion(), item.version});
    // A find during a user's check does not use up the one alert. After the alert has been shown
    // for 1.10, finding 1.11 only changes the advertised version.
    if (!isPresentingUpdater_ && !hasPresentedLaunchAlert_) {
        hasPresentedLaunchAlert_ = true;
        setIsShowingUpdateAlert(true);
    }
}

void UpdateService::updaterDidNotFindUpdate() {
    availableItem_.reset();
    setAvailableUpdate(std::nullopt);
}

void UpdateService::updaterUserDidMakeChoice(updater::UpdateChoice choice, const updater::AppcastItem&) {
    if (choice == updater::UpdateChoice::skip) {
        availableItem_.reset();
        setAvailableUpdate(std::nullopt);
    }
}

// Installed, so no longer something to offer: the restart that finishes it is the updater's to say.
void UpdateService::updaterDidInstallUpdate() {
    availableItem_.reset();
    setAvailableUpdate(std::nullopt);
    setIsShowingUpdateAlert(false);
}

void UpdateService::updaterDidFinishUpdateCycle() {
    setIsPresentingUpdater(false);
}

void UpdateService::setAvailableUpdate(std::optional<AvailableUpdate> update) {
    // Two empty values are equal, so clearing twice emits once at most; a new build version under
    // the same display version still counts as a change.
    if (availableUpdate_ != update) {
        availableUpdate_ = std::move(update);
        emit availableUpdateChanged();
    }
}

}  // namespace tavlen
