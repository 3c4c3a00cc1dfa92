#include "ui/main/AuthView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "stores/AuthStore.h"

namespace tavlen {

AuthView::AuthView(AuthStore& auth, QWidget* parent)
    : QWidget(parent),
      auth_(auth),
      logIn_(new QPushButton(tr("Log In"))),
      createAccount_(new QPushButton(tr("Create Account"))),
      pendingCard_(new QFrame),
      pendingMessage_(new QLabel),
      error_(new QLabel) {
    auto* title = new QLabel(tr("Tavlen Text"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.8);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* lead = new QLabel(tr("Sign in to rewrite text anywhere on your desktop."));

    logIn_->setObjectName(QStringLiteral("logInButton"));
    createAccount_->setObjectName(QStringLiteral("createAccountButton"));
    logIn_->setDefault(true);
    setFocusProxy(logIn_);
    connect(logIn_, &QPushButton::clicked, this,
            [this] { auth_.startBrowserSignIn(QStringLiteral("/login")); });
    connect(createAccount_, &QPushButton::clicked, this,
            [this] { auth_.startBrowserSignIn(QStringLiteral("/signup"), QStringLiteral("signup")); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(logIn_);
    buttons->addWidget(createAccount_);
    buttons->addStretch();

    pendingCard_->setObjectName(QStringLiteral("pendingSignInCard"));
    static_cast<QFrame*>(pendingCard_)->setFrameShape(QFrame::StyledPanel);
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelSignInButton"));
    connect(cancel, &QPushButton::clicked, this, [this] { auth_.cancelBrowserSignIn(); });
    auto* card = new QHBoxLayout(pendingCard_);
    card->addWidget(pendingMessage_, 1);
    card->addWidget(cancel);

    error_->setObjectName(QStringLiteral("signInError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #c0392b;"));

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    for (QLabel* label : {title, lead, error_}) {
        label->setAlignment(Qt::AlignCenter);
    }
    layout->addWidget(title);
    layout->addWidget(lead);
    layout->addSpacing(16);
    layout->addLayout(buttons);
    layout->addSpacing(12);
    layout->addWidget(pendingCard_, 0, Qt::AlignHCenter);
    layout->addWidget(error_);
    layout->addStretch();

    connect(&auth_, &AuthStore::isLoadingChanged, this, &AuthView::refresh);
    connect(&auth_, &AuthStore::pendingAuthMessageChanged, this, &AuthView::refresh);
    connect(&auth_, &AuthStore::errorMessageChanged, this, &AuthView::refresh);
    refresh();
}

void AuthView::refresh() {
    const bool pending = auth_.pendingAuthMessage().has_value();
    logIn_->setEnabled(!auth_.isLoading() && !pending);
    createAccount_->setEnabled(!auth_.isLoading() && !pending);
    pendingCard_->setVisible(pending);
    pendingMessage_->setText(auth_.pendingAuthMessage().value_or(QString()));
    error_->setText(auth_.errorMessage().value_or(QString()));
    error_->setVisible(auth_.errorMessage().has_value());
}

}  // namespace tavlen
