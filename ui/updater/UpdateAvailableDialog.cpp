/*
 * Presents an available update and turns however the dialog is closed into one choice signal. The
 * three buttons go through choose, while Escape and the window's close button go through done;
 * both share the answered flag, so the second path stays silent once the first has reported.
 */
#include "ui/updater/UpdateAvailableDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace tavlen {

UpdateAvailableDialog::UpdateAvailableDialog(const updater::AppcastItem& item, const QString& currentVersion,
                                             QWidget* parent)
    : QDialog(parent),
      skip_(new QPushButton(tr("Skip This Version"), this)),
      later_(new QPushButton(tr("Remind Me Later"), this)),
      install_(new QPushButton(tr("Install Update"), this)),
      notes_(new QTextBrowser(this)) {
    setObjectName(QStringLiteral("updateAvailableDialog"));
    setWindowTitle(tr("Software Update"));
    // The dialog deletes itself once it has closed, so a pointer to it must not be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* heading = new QLabel(tr("A new version of Tavlen Text is available"), this);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    // Scales the platform's own size: a 10-point font gives a 12-point heading.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.2);
    heading->setFont(headingFont);
    auto* versions =
        new QLabel(tr("Tavlen Text %1 is now available (you have %2). Would you like to install it now?")
                       .arg(item.displayVersion(), currentVersion),
                   this);
    // The version text comes from the update item; as plain text, any markup in it appears as
    // literal characters.
    versions->setTextFormat(Qt::PlainText);
    versions->setWordWrap(true);
    auto* notesTitle = new QLabel(tr("Release Notes:"), this);
    notes_->setObjectName(QStringLiteral("releaseNotes"));
    // The feed's HTML is read only for its text: nothing of it is rendered, loaded or followed.
    notes_->setPlainText(QTextDocumentFragment::fromHtml(item.releaseNotes).toPlainText());
    notes_->setMinimumSize(420, 200);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(skip_);
    buttons->addStretch();
    buttons->addWidget(later_);
    buttons->addWidget(install_);
    // Pressing Enter in the dialog triggers Install Update unless another button has the focus.
    install_->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(versions);
    layout->addWidget(notesTitle);
    layout->addWidget(notes_, 1);
    layout->addLayout(buttons);

    connect(skip_, &QPushButton::clicked, this, [this] { choose(updater::UpdateChoice::skip); });
    connect(later_, &QPushButton::clicked, this, [this] { choose(updater::UpdateChoice::dismiss); });
    connect(install_, &QPushButton::clicked, this, [this] { choose(updater::UpdateChoice::install); });
}

void UpdateAvailableDialog::choose(updater::UpdateChoice choice) {
    if (!answered_) {
        // Set before the signal, so a slot that closes the dialog does not cause a second answer.
        answered_ = true;
        emit chosen(choice);
    }
    // Calls the base class directly, since the answer is already given. Skip and install both end
    // as Accepted, so only the signal tells them apart.
    QDialog::done(choice == updater::UpdateChoice::dismiss ? Rejected : Accepted);
}

void UpdateAvailableDialog::done(int result) {
    // Escape and the window's close button end here without a choice: that is "later".
    if (!answered_) {
        answered_ = true;
        emit chosen(updater::UpdateChoice::dismiss);
    }
    QDialog::done(result);
}

}  // namespace tavlen
