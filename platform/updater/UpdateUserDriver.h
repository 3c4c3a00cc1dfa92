// The windows of a user-initiated update check, as the updater sees them. The program's are
// Qt dialogs (ui/updater/); the updater only tells them what to show and awaits the user's choice.
#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

#include "platform/updater/Appcast.h"

namespace tavlen::updater {

// The user's answer to an offered update. Skip is 0, as the views that read it rely on.
enum class UpdateChoice { skip = 0, install = 1, dismiss = 2 };

class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;

    // Offers `item` with its release notes: "Skip This Version", "Remind Me Later" (dismiss) or
    // "Install Update"; closing the window counts as dismiss.
    virtual QCoro::Task<UpdateChoice> chooseUpdateAction(const AppcastItem& item,
                                                         const QString& currentVersion) = 0;
    virtual void showUpToDate(const QString& currentVersion) = 0;
    // A newer version exists, but its package cannot be verified, so it is not offered.
    virtual void showUnverifiableUpdate(const AppcastItem& item) = 0;
    // The download window with its progress bar; its Cancel button calls `cancel`.
    virtual void showDownloadStarted(const AppcastItem& item, std::function<void()> cancel) = 0;
    virtual void showDownloadProgress(qint64 received, qint64 total) = 0;
    // Verifying and handing the package to the installer: nothing left to cancel.
    virtual void showInstalling() = 0;
    virtual void showError(const QString& message) = 0;
    // The installer installed `item`; the program runs the old version until it is restarted.
    virtual void showInstalled(const AppcastItem& item) = 0;
    // Closes the offer and the download window, if open.
    virtual void dismissUpdateWindows() = 0;
};

}  // namespace tavlen::updater
