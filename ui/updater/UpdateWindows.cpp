/*
 * Opens, replaces and closes the windows of an update run without blocking: present() shows a
 * window and returns, while chooseUpdateAction() is a coroutine that waits for the user's choice.
 * The windows are held in QPointers, which turn null when their object is destroyed, so a late
 * progress report finds null and is dropped. Messages go through showMessage(), which replaces the
 * previous one; dismissUpdateWindows() leaves an open message alone.
 */
#include "ui/updater/UpdateWindows.h"

#include <QCoroSignal>
#include <QLabel>

#include "ui/kit/MessageBoxButtons.h"
#include "ui/kit/MessageBoxTitle.h"

namespace tavlen {
namespace {

void present(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

// findChildren() finds just the labels that exist at the time of the call, so this must run after
// setInformativeText(), which creates the label for the detail text.
void showPlainTextOnly(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
    for (QLabel* label : box.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
    }
}

UpdateWindows::UpdateWindows(QObject* parent) : QObject(parent) {}

UpdateWindows::~UpdateWindows() {
    dismissUpdateWindows();
    // The message box has no parent and dismissUpdateWindows() does not touch it, so it has to be
    // deleted here.
    delete message_;
}

QCoro::Task<updater::UpdateChoice> UpdateWindows::chooseUpdateAction(const updater::AppcastItem& item,
                                                                     const QString& currentVersion) {
    delete message_;
    if (offer_) {
        // Closed rather than deleted, so that an earlier call still waiting on this dialog gets
        // its answer.
        offer_->close();
    }
    // Both reference parameters are read before the wait; afterwards the caller's objects may be
    // gone.
    offer_ = new UpdateAvailableDialog(item, currentVersion);
    QPointer<UpdateAvailableDialog> offer = offer_;
    present(offer);
    // The dialog answers exactly once, however it is closed; nothing deletes it without closing it.
    const updater::UpdateChoice choice = co_await qCoro(offer.data(), &UpdateAvailableDialog::chosen);
    co_return choice;
}

void UpdateWindows::showUpToDate(const QString& currentVersion) {
    showMessage(QMessageBox::Information, tr("You're up to date!"),
                tr("Tavlen Text %1 is currently the newest version available.").arg(currentVersion));
}

void UpdateWindows::showUnverifiableUpdate(const updater::AppcastItem& item) {
    showMessage(QMessageBox::Warning, tr("An update is available but cannot be verified."),
                tr("Tavlen Text %1 is offered without a valid signature or a safe download address, so "
                   "it cannot be checked and will not be installed. Try again later.")
                    .arg(item.displayVersion()));
}

void UpdateWindows::showDownloadStarted(const updater::AppcastItem& item, std::function<void()> cancel) {
    delete progress_;
    progress_ = new UpdateProgressDialog(item.displayVersion(), std::move(cancel));
    present(progress_);
}

void UpdateWindows::showDownloadProgress(qint64 received, qint64 total) {
    if (progress_) {
        progress_->setProgress(received, total);
    }
}

void UpdateWindows::showInstalling() {
    if (progress_) {
        progress_->showInstalling();
    }
}

void UpdateWindows::showError(const QString& message) {
    dismissUpdateWindows();
    showMessage(QMessageBox::Warning, tr("The update could not be completed."), message);
}

void UpdateWindows::showInstalled(const updater::AppcastItem& item) {
    showMessage(QMessageBox::Information, tr("Tavlen Text %1 was installed.").arg(item.displayVersion()),
                tr("Quit and start Tavlen Text again to finish the update."));
}

void UpdateWindows::dismissUpdateWindows() {
    if (offer_) {
        offer_->close();
    }
    if (progress_) {
        // Closing is not cancelling: whatever asked for the close has ended the download already.
        progress_->hide();
        // Deletion waits for the event loop, so a call made from the dialog's own code can still
        // return into it. Until then progress_ stays non-null.
        progress_->deleteLater();
    }
}

void UpdateWindows::showMessage(QMessageBox::Icon icon, const QString& text, const QString& detail) {
    delete message_;
    message_ = new QMessageBox(icon, tr("Software Update"), text, QMessageBox::Ok);
    message_->setObjectName(QStringLiteral("updateMessage"));
    message_->setInformativeText(detail);
    showPlainTextOnly(*message_);
    fitTitle(*message_);
    keepFocusOnTheButtons(*message_);
    // Closing the box destroys it and so nulls message_, which makes the delete in the next call a
    // no-op.
    message_->setAttribute(Qt::WA_DeleteOnClose);
    present(message_);
}

}  // namespace tavlen
