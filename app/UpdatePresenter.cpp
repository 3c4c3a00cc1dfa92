/*
 * Mirrors the update service's state in the main window. The service's change signals lead to
 * refreshAlert and refreshRow, which read its current state afresh. The alert's answer goes back
 * to the service, and the signal this sets off may come round to refreshAlert while the box is
 * still closing.
 */
#include "app/UpdatePresenter.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/UpdateService.h"
#include "ui/kit/MessageBoxButtons.h"
#include "ui/kit/MessageBoxTitle.h"
#include "ui/main/HistorySidebar.h"
#include "ui/main/MainWindow.h"
#include "ui/main/UpdateAvailableRow.h"
#include "ui/updater/UpdateWindows.h"

namespace tavlen {

// The window is the parent and deletes this object; the service is only referenced and has to
// outlive it.
UpdatePresenter::UpdatePresenter(UpdateService& updates, MainWindow& window)
    : QObject(&window), updates_(updates), window_(window) {
    connect(&updates_, &UpdateService::isShowingUpdateAlertChanged, this, &UpdatePresenter::refreshAlert);
    connect(&updates_, &UpdateService::availableUpdateChanged, this, [this] { refreshRow(window_.shell()); });
    connect(&window_, &MainWindow::shellCreated, this, &UpdatePresenter::refreshRow);
    // Signals tell of later changes only, so the state already there is read once here. With no
    // shell yet, the row waits for shellCreated.
    refreshRow(window_.shell());
    refreshAlert();
}

void UpdatePresenter::refreshAlert() {
    if (updates_.isShowingUpdateAlert() && !alert_) {
        showAlert();
    } else if (!updates_.isShowingUpdateAlert() && alert_) {
        alert_->close();
    }
}

void UpdatePresenter::showAlert() {
    alert_ = new QMessageBox(&window_);
    alert_->setObjectName(QStringLiteral("updateAlert"));
    // Deletion on close also empties the QPointer, on which refreshAlert's test for an existing
    // alert relies.
    alert_->setAttribute(Qt::WA_DeleteOnClose);
    alert_->setWindowModality(Qt::WindowModal);
    alert_->setIcon(QMessageBox::Information);
    alert_->setWindowTitle(tr("Update available"));
    alert_->setText(tr("Update available"));
    if (updates_.hasAvailableUpdate()) {
        alert_->setInformativeText(
            tr("Tavlen Text %1 is ready to install.").arg(updates_.availableDisplayVersion()));
    }
    showPlainTextOnly(*alert_);
    QPushButton* later = alert_->addButton(tr("Later"), QMessageBox::RejectRole);
    QPushButton* update = alert_->addButton(tr("Update"), QMessageBox::AcceptRole);
    alert_->setEscapeButton(later);
    alert_->setDefaultButton(update);
    fitTitle(*alert_);
    keepFocusOnTheButtons(*alert_);
    // The clicked button's role decides, since the result code of a box with custom buttons is
    // opaque. A close by code has no clicked button and so counts as "Later".
    connect(alert_, &QMessageBox::finished, this, [this, box = alert_.data()] {
        alertClosed(box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole);
    });
    alert_->show();
}

// However the alert goes, the service learns that it is no longer shown; only "Update" starts
// the updater's own check, which closes the alert on its own.
void UpdatePresenter::alertClosed(bool updateChosen) {
    if (updateChosen) {
        updates_.checkForUpdates();
    } else {
        updates_.dismissUpdateAlert();
    }
}

void UpdatePresenter::refreshRow(MainShellView* shell) {
    if (!shell) {
        return;
    }
    if (!updates_.hasAvailableUpdate()) {
        shell->sidebar().setUpdateRow(nullptr);
        return;
    }
    // The version goes in at construction, so a change from 1.9 to 1.10 hands the sidebar a new
    // row.
    auto* row = new UpdateAvailableRow(updates_.availableDisplayVersion());
    connect(row, &QAbstractButton::clicked, &updates_, &UpdateService::checkForUpdates);
    shell->sidebar().setUpdateRow(row);
}

}  // namespace tavlen
