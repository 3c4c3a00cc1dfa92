/*
 * Joins the sidebar to the detail pane, with selectedSection_ as the state both are drawn from.
 * Choices in the sidebar and changes in the host both go through selectSection, which marks the
 * row, swaps the page and later writes the selection back to the host. Search text and store
 * changes go through refreshHistory. Deleting a session takes two steps, a dialog that opens
 * without blocking and confirmDeletion when it finishes.
 */
#include "ui/main/MainShellView.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "stores/HistoryStore.h"
#include "ui/kit/MessageBoxButtons.h"
#include "ui/kit/MessageBoxTitle.h"
#include "ui/main/HistoryDetailView.h"
#include "ui/main/HistorySidebar.h"
#include "ui/main/HomeDetailView.h"
#include "ui/main/MainWindowHost.h"
#include "ui/main/ShellNotices.h"

namespace tavlen {

MainShellView::MainShellView(MainWindowHost& host, NativeUser user, SettingsPageFactory settingsPage,
                             QWidget* parent)
    : ThemedPage(QStringLiteral("mainShell"), parent),
      host_(host),
      user_(std::move(user)),
      settingsPage_(std::move(settingsPage)),
      sidebar_(new HistorySidebar),
      detailArea_(new QStackedWidget),
      home_(new HomeDetailView(host, user_)) {
    detailArea_->setObjectName(QStringLiteral("detailPane"));
    detailArea_->addWidget(home_);

    // The user may widen the sidebar within its limits; the detail pane takes the rest.
    auto* split = new QSplitter;
    split->setObjectName(QStringLiteral("shellSplit"));
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    split->addWidget(sidebar_);
    auto* detailColumn = new QWidget;
    auto* detailLayout = new QVBoxLayout(detailColumn);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    detailLayout->addWidget(new ShellNotices(host_.authStore(), host_.historyStore()));
    detailLayout->addWidget(detailArea_, 1);
    split->addWidget(detailColumn);
    // Index 1 is the detail column, so extra window width goes there and not to the sidebar.
    split->setStretchFactor(1, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    connect(sidebar_, &HistorySidebar::searchTextChanged, this, [this](const QString& text) {
        searchText_ = text;
        refreshHistory();
    });
    connect(sidebar_, &HistorySidebar::sectionChosen, this, &MainShellView::selectSection);
    connect(sidebar_, &HistorySidebar::copyLatestRequested, this, &MainShellView::copyLatest);
    connect(sidebar_, &HistorySidebar::deleteRequested, this, &MainShellView::requestDeletion);
    connect(&host_.historyStore(), &HistoryStore::sessionsChanged, this, [this] {
        refreshHistory();
        // The history page is built from a session looked up at that moment, so it is rebuilt when
        // the store changes. Home and settings are left alone, which spares a settings page from
        // being replaced while in use.
        if (selectedSection_.kind() == AppSection::Kind::history) {
            showDetail();
        }
    });
    connect(&host_, &MainWindowHost::selectedSectionChanged, this, &MainShellView::takeHostSelection);

    refreshHistory();
    // A new shell starts at home and then takes the selection the program holds.
    takeHostSelection();
    showDetail();
}

QWidget* MainShellView::detail() const {
    return detailArea_->currentWidget();
}

// The comparison ends the round trip: after selectSection writes to the host, the host's signal
// leads back here and finds both sides equal.
void MainShellView::takeHostSelection() {
    const AppSection section = host_.selectedSection();
    if (section != selectedSection_) {
        selectSection(section);
    }
}

void MainShellView::selectSection(const AppSection& section) {
    if (section == selectedSection_) {
        return;
    }
    // Stored first, because showDetail reads the member and not the argument.
    selectedSection_ = section;
    sidebar_->select(section);
    showDetail();
    // Written back on a later turn, never from inside the change, and only when still different.
    QTimer::singleShot(0, this, [this] {
        // The values are compared when the timer fires. If settings and then a session are chosen
        // in one turn, two timers run: the first writes the session, the second finds nothing to
        // do. The timer is bound to this object, so it does not fire after the shell is gone.
        if (host_.selectedSection() != selectedSection_) {
            host_.setSelectedSection(selectedSection_);
        }
    });
}

void MainShellView::refreshHistory() {
    sidebar_->showSessions(host_.historyStore().sessions(user_.id, searchText_), searchText_);
    // The mark is set again after the rows are replaced, since the selected session may now be in
    // another row or in none.
    sidebar_->select(selectedSection_);
}

void MainShellView::showDetail() {
    if (otherDetail_) {
        detailArea_->removeWidget(otherDetail_);
        // Deferred deletion lets a handler still running inside the old page return before the
        // page is destroyed.
        otherDetail_->deleteLater();
    }
    switch (selectedSection_.kind()) {
        case AppSection::Kind::home:
            // The home page is kept for the life of the shell, so returning to it keeps its
            // content. The other pages are built anew each time.
            detailArea_->setCurrentWidget(home_);
            return;
        case AppSection::Kind::settings:
            // Without a factory an empty themed page stands in the pane.
            otherDetail_ = settingsPage_ ? settingsPage_() : new ThemedPage(QStringLiteral("settingsPage"));
            break;
        case AppSection::Kind::history:
            otherDetail_ = new HistoryDetailView(
                host_, host_.historyStore().session(selectedSection_.sessionId(), user_.id),
                [this](const RewriteHistorySession& session) { requestDeletion(session); });
            break;
    }
    detailArea_->addWidget(otherDetail_);
    detailArea_->setCurrentWidget(otherDetail_);
}

void MainShellView::copyLatest(const RewriteHistorySession& session) {
    // A session without a latest version leaves the clipboard as it is and shows no message.
    if (const auto latest = session.latestVersion()) {
        host_.copyToClipboard(latest->output);
        host_.showHud(tr("Copied latest version"), QStringLiteral("checkmark.circle.fill"));
    }
}

void MainShellView::requestDeletion(const RewriteHistorySession& session) {
    pendingDeletion_ = session;
    if (confirmation_) {
        return;  // the open dialog now confirms the new session
    }
    confirmation_ = new QMessageBox(QMessageBox::Warning, tr("Delete this tavlenment session?"),
                                    tr("Delete this tavlenment session?"), QMessageBox::NoButton, this);
    confirmation_->setObjectName(QStringLiteral("deleteSessionDialog"));
    confirmation_->setInformativeText(
        tr("The original and every saved version in this session will be removed."));
    QPushButton* remove = confirmation_->addButton(tr("Delete session"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDeleteButton"));
    QPushButton* cancel = confirmation_->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelDeleteButton"));
    // Return then cancels, so deleting takes a deliberate choice of the other button.
    confirmation_->setDefaultButton(cancel);
    fitTitle(*confirmation_);
    keepFocusOnTheButtons(*confirmation_);
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    // For buttons added by hand the result code of finished does not say which was pressed, so the
    // clicked button is compared instead. Escape and closing the window do not match remove and
    // count as a refusal.
    connect(confirmation_, &QMessageBox::finished, this,
            [this, remove] { confirmDeletion(confirmation_ && confirmation_->clickedButton() == remove); });
    // open returns at once; the answer arrives through finished.
    confirmation_->open();
}

void MainShellView::confirmDeletion(bool confirmed) {
    // Any way the dialog ends clears the pending session; only "Delete session" deletes.
    const std::optional<RewriteHistorySession> session = std::exchange(pendingDeletion_, std::nullopt);
    if (confirmed && session) {
        host_.deleteHistorySession(session->id);
    }
}

}  // namespace tavlen
