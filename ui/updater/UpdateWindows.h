// The updater's windows on this desktop: the offer of an update, "You're up to date", the
// download window, "installed" and the error messages. One of each at a time; each is a top-level
// window that deletes itself when closed. What comes from the feed (versions, release notes) is
// shown as plain text, never as rich text.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include "platform/updater/UpdateUserDriver.h"
#include "ui/updater/UpdateAvailableDialog.h"
#include "ui/updater/UpdateProgressDialog.h"

namespace tavlen {

// Shows every text of the box as it is written: QMessageBox applies its text format to the main
// text only, not to the informative text.
void showPlainTextOnly(QMessageBox& box);

class UpdateWindows : public QObject, public updater::UpdateUserDriver {
    Q_OBJECT

public:
    explicit UpdateWindows(QObject* parent = nullptr);
    ~UpdateWindows() override;

    QCoro::Task<updater::UpdateChoice> chooseUpdateAction(const updater::AppcastItem& item,
                                                          const QString& currentVersion) override;
    void showUpToDate(const QString& currentVersion) override;
    void showUnverifiableUpdate(const updater::AppcastItem& item) override;
    void showDownloadStarted(const updater::AppcastItem& item, std::function<void()> cancel) override;
    void showDownloadProgress(qint64 received, qint64 total) override;
    void showInstalling() override;
    void showError(const QString& message) override;
    void showInstalled(const updater::AppcastItem& item) override;
    void dismissUpdateWindows() override;

    UpdateAvailableDialog* offer() const { return offer_; }
    UpdateProgressDialog* progress() const { return progress_; }
    // The last "up to date", "cannot be verified", "installed" or error message, while it is open.
    QMessageBox* message() const { return message_; }

private:
    void showMessage(QMessageBox::Icon icon, const QString& text, const QString& detail);

    QPointer<UpdateAvailableDialog> offer_;
    QPointer<UpdateProgressDialog> progress_;
    QPointer<QMessageBox> message_;
};

}  // namespace tavlen
