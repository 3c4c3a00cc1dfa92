#include "ui/main/MainWindow.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "stores/AuthStore.h"
#include "ui/main/AuthView.h"

namespace tavlen {

namespace {

QWidget* centredPage(const QString& name, QList<QLabel*> labels) {
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    for (QLabel* label : labels) {
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    layout->addStretch();
    return page;
}

QString sectionTitle(const AppSection& section) {
    switch (section.kind()) {
        case AppSection::Kind::home:
            return QObject::tr("Home");
        case AppSection::Kind::settings:
            return QObject::tr("Settings");
        case AppSection::Kind::history:
            return QObject::tr("History");
    }
    return {};
}

}  // namespace

MainWindow::MainWindow(AuthStore& auth, QWidget* parent)
    : QMainWindow(parent),
      auth_(auth),
      pages_(new QStackedWidget),
      signIn_(new AuthView(auth)),
      greeting_(new QLabel),
      section_(new QLabel) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(tr("Tavlen Text"));
    resize(defaultSize);
    loading_ = centredPage(QStringLiteral("loading"), {new QLabel(tr("Loading…"))});
    signIn_->setObjectName(QStringLiteral("signIn"));
    greeting_->setObjectName(QStringLiteral("greeting"));
    section_->setObjectName(QStringLiteral("sectionTitle"));
    signedIn_ = centredPage(QStringLiteral("signedIn"), {greeting_, section_});
    for (QWidget* page : {loading_, static_cast<QWidget*>(signIn_), signedIn_}) {
        pages_->addWidget(page);
    }
    setCentralWidget(pages_);
    showSection(AppSection::home());

    connect(&auth_, &AuthStore::hasRestoredInitialSessionChanged, this, &MainWindow::refresh);
    connect(&auth_, &AuthStore::userChanged, this, &MainWindow::refresh);
    refresh();
}

void MainWindow::showSection(const AppSection& section) {
    section_->setText(sectionTitle(section));
}

QString MainWindow::currentPage() const {
    return pages_->currentWidget()->objectName();
}

void MainWindow::refresh() {
    // While the restore runs, a user that is already present still gets the loading page.
    if (!auth_.hasRestoredInitialSession()) {
        pages_->setCurrentWidget(loading_);
    } else if (const auto& user = auth_.user()) {
        greeting_->setText(tr("Signed in as %1").arg(user->name.isEmpty() ? user->email : user->name));
        pages_->setCurrentWidget(signedIn_);
    } else {
        pages_->setCurrentWidget(signIn_);
        signIn_->setFocus();
    }
}

}  // namespace tavlen
