/*
 * Shows a download's progress and then the installing state, in which the window can no longer be
 * rejected. The Cancel button and Escape both lead to reject, which calls the given cancel
 * function at most once before closing.
 */
#include "ui/updater/UpdateProgressDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavlen {
namespace {

// The bar counts in KiB so that packages beyond 2 GiB still fit its int range.
constexpr qint64 kBarUnit = 1024;

}  // namespace

UpdateProgressDialog::UpdateProgressDialog(const QString& displayVersion, std::function<void()> cancel,
                                           QWidget* parent)
    : QDialog(parent),
      status_(new QLabel(tr("Downloading Tavlen Text %1…").arg(displayVersion), this)),
      bar_(new QProgressBar(this)),
      cancelButton_(new QPushButton(tr("Cancel"), this)),
      cancel_(std::move(cancel)) {
    setObjectName(QStringLiteral("updateProgressDialog"));
    setWindowTitle(tr("Updating Tavlen Text"));
    setAttribute(Qt::WA_DeleteOnClose);
    status_->setTextFormat(Qt::PlainText);
    // An empty range makes the bar a busy indicator until the first progress arrives.
    bar_->setRange(0, 0);
    bar_->setMinimumWidth(360);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(bar_);
    layout->addLayout(buttons);

    connect(cancelButton_, &QPushButton::clicked, this, &UpdateProgressDialog::reject);
}

void UpdateProgressDialog::setProgress(qint64 received, qint64 total) {
    // For a 3 GiB package the range ends at 3145728, and 1.5 GiB received gives 1572864. A total
    // under 1024 bytes divides to 0, which shows the busy indicator again.
    bar_->setRange(0, static_cast<int>(total / kBarUnit));
    bar_->setValue(static_cast<int>(received / kBarUnit));
    const QLocale locale;
    bar_->setFormat(tr("%1 of %2").arg(locale.formattedDataSize(received), locale.formattedDataSize(total)));
}

void UpdateProgressDialog::showInstalling() {
    status_->setText(tr("Installing the update…"));
    bar_->setRange(0, 0);
    // The disabled button is also the state that reject tests, so enabling it again would allow
    // cancelling.
    cancelButton_->setEnabled(false);
}

void UpdateProgressDialog::reject() {
    if (!cancelButton_->isEnabled()) {
        return;
    }
    if (cancel_) {
        // Empties the member before the call, so a callback that leads back to reject does not run
        // it twice.
        std::exchange(cancel_, nullptr)();
    }
    QDialog::reject();
}

}  // namespace tavlen
