#include "ui/main/MainWindow.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include "stores/AuthStore.h"
#include "ui/kit/ReadingOrder.h"
#include "ui/kit/ScreenRoom.h"
#include "ui/main/ActivitySpinner.h"
#include "ui/main/AuthView.h"
#include "ui/main/MainWindowHost.h"
#include "ui/main/ThemedPage.h"

namespace tavlen {

namespace {

// The spinner shown while the stored session is checked; its name says so, it shows no text.
QWidget* sessionLoadingPage() {
    auto* page = new ThemedPage(QStringLiteral("loading"));
    auto* layout = new QVBoxLayout(page);
    auto* spinner = new ActivitySpinner(ActivitySpinner::Size::large, QObject::tr("Checking session"));
    spinner->setObjectName(QStringLiteral("sessionSpinner"));
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    return page;
}

}  // namespace

MainWindow::MainWindow(MainWindowHost& host, MainShellView::SettingsPageFactory settingsPage, QWidget* parent)
    : QMainWindow(parent),
      host_(host),
      settingsPage_(std::move(settingsPage)),
      pages_(new QStackedWidget),
      loading_(sessionLoadingPage()) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(tr("Tavlen Text"));
    pages_->setMinimumSize(minimumContentSize);
    pages_->addWidget(loading_);
    setCentralWidget(pages_);
    resize(defaultSize);

    AuthStore& auth = host_.authStore();
    connect(&auth, &AuthStore::hasRestoredInitialSessionChanged, this, &MainWindow::refresh);
    connect(&auth, &AuthStore::userChanged, this, &MainWindow::refresh);
    refresh();
}

// The first size, fitted to the screen the window opens on: the pages give up as much of their
// minimum as the window would exceed the room.
void MainWindow::showEvent(QShowEvent* event) {
    if (!hasBeenShown_) {
        hasBeenShown_ = true;
        const QSize room = roomOnScreen(*this);
        const QSize excess = (minimumSizeHint().expandedTo(minimumSize()) - room).expandedTo(QSize(0, 0));
        pages_->setMinimumSize((minimumContentSize - excess).expandedTo(QSize(0, 0)));
        layout()->activate();
        resize(size().boundedTo(room));
    }
    QMainWindow::showEvent(event);
}

QString MainWindow::currentPage() const {
    if (signIn_ && pages_->currentWidget() == signIn_ && host_.authStore().isOffline()) {
        return QStringLiteral("offline");
    }
    return pages_->currentWidget() == shell_ ? QStringLiteral("signedIn")
                                             : pages_->currentWidget()->objectName();
}

bool MainWindow::focusNextPrevChild(bool next) {
    return ReadingOrder::moveFocus(*this, next);
}

void MainWindow::refresh() {
    const AuthStore& auth = host_.authStore();
    // While the restore runs, a user that is already present still gets the spinner.
    if (!auth.hasRestoredInitialSession()) {
        pages_->setCurrentWidget(loading_);
        return;
    }
    const auto& user = auth.user();
    if (!user) {
        // Built on first need: a start with a kept session never shows it.
        if (!signIn_) {
            signIn_ = new AuthView(host_.authStore());
            pages_->addWidget(signIn_);
        }
        pages_->setCurrentWidget(signIn_);
        signIn_->setFocus();
        if (shell_) {
            shell_->deleteLater();
        }
        return;
    }
    // A shell belongs to one user: another account gets a new one, starting from home.
    if (shell_ && shell_->user().id != user->id) {
        shell_->deleteLater();
    }
    if (!shell_ || shell_->user().id != user->id) {
        shell_ = new MainShellView(host_, *user, settingsPage_);
        pages_->addWidget(shell_);
        emit shellCreated(shell_);
    }
    pages_->setCurrentWidget(shell_);
}

}  // namespace tavlen
