/*
 * Builds every part of the sign-in page once, then shows, hides and enables those parts from the
 * store's state. Button presses go only to the store; its change signals lead back to refresh(),
 * which reads the whole state again, so the order of the signals does not matter. The same pass
 * picks the button that should hold the keyboard focus, which focusInEvent() also uses. Only the
 * error feedback is rebuilt on each refresh; the notices and the pending card stay and are merely
 * hidden.
 */
#include "ui/main/AuthView.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "stores/AuthStore.h"
#include "ui/kit/AppIcon.h"
#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/InlineFeedback.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/main/ActivitySpinner.h"
#include "ui/main/ButtonStyles.h"
#include "ui/main/MainFonts.h"
#include "ui/main/ShellNotices.h"

namespace tavlen {

namespace {

// Both margins also enter the width worked out in buildKeyringNotice(), so the layouts and that
// sum must use the same values.
constexpr int kColumnMargin = 28;
constexpr int kCardMargin = 12;

// Paints the inset card behind the pending sign-in and the offline and keyring notices.
class InsetCard : public QWidget {
public:
    explicit InsetCard(const QString& objectName) { setObjectName(objectName); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour is looked up at each paint rather than stored, so a repaint picks up the
        // current appearance.
        paintRounded(painter, QRectF(rect()), 10, themed(CTTheme::insetBackground()));
    }
};

}  // namespace

// The clock is not kept: it is only passed on to the spinner in the pending card, which holds a
// reference to it, so it must outlive this view.
AuthView::AuthView(AuthStore& auth, QWidget* parent, UiClock& clock)
    : ThemedPage(QStringLiteral("signIn"), parent),
      auth_(auth),
      signInButtons_(new QWidget),
      logIn_(CTButton::withText(ButtonStyles::primary, tr("Log In"))),
      createAccount_(CTButton::withText(ButtonStyles::secondary, tr("Create Account"))),
      errorSlot_(new QWidget) {
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("signInColumn"));
    column->setFixedWidth(columnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(kColumnMargin, kColumnMargin, kColumnMargin, kColumnMargin);
    layout->setSpacing(24);

    layout->addWidget(new AppIcon(72), 0, Qt::AlignHCenter);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(8);
    auto* title = new ThemedLabel(tr("Tavlen Text"), MainFonts::sized(30, QFont::DemiBold), CTTheme::ink());
    auto* subtitle = new ThemedLabel(tr("Tavlen your words with one shortcut."),
                                     MainFonts::sized(15, QFont::Normal), CTTheme::secondaryText());
    subtitle->setWordWrap(true);
    for (QLabel* label : {static_cast<QLabel*>(title), static_cast<QLabel*>(subtitle)}) {
        label->setAlignment(Qt::AlignCenter);
        heading->addWidget(label);
    }
    layout->addLayout(heading);

    logIn_->setObjectName(QStringLiteral("logInButton"));
    createAccount_->setObjectName(QStringLiteral("createAccountButton"));
    connect(logIn_, &QAbstractButton::clicked, this,
            [this] { auth_.startBrowserSignIn(QStringLiteral("/login")); });
    connect(createAccount_, &QAbstractButton::clicked, this,
            [this] { auth_.startBrowserSignIn(QStringLiteral("/signup"), QStringLiteral("signup")); });
    // The two buttons share one container, so refresh() can hide them together while the service
    // is out of reach. The stretches on both sides keep the pair centred.
    auto* buttons = new QHBoxLayout(signInButtons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    buttons->addWidget(logIn_);
    buttons->addWidget(createAccount_);
    buttons->addStretch();
    layout->addWidget(signInButtons_);

    layout->addWidget(buildOfflineNotice());
    layout->addWidget(buildKeyringNotice());
    layout->addWidget(buildPendingCard(clock));
    // An empty slot that keeps the error's place at the bottom of the column; refresh() fills and
    // empties it.
    errorSlot_->setObjectName(QStringLiteral("signInErrorSlot"));
    auto* errorLayout = new QVBoxLayout(errorSlot_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(errorSlot_);

    auto* outer = new QVBoxLayout(this);
    outer->addStretch();
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch();
    // A starting value only; the refresh() at the end of the constructor picks the button that
    // fits the store's state.
    focusTarget_ = logIn_;

    // Each of these properties affects what the page shows, and each leads to the same full
    // refresh. A new store property that refresh() reads needs its own connection here, or the
    // page would go stale.
    connect(&auth_, &AuthStore::isLoadingChanged, this, &AuthView::refresh);
    connect(&auth_, &AuthStore::pendingAuthMessageChanged, this, &AuthView::refresh);
    connect(&auth_, &AuthStore::errorMessageChanged, this, &AuthView::refresh);
    connect(&auth_, &AuthStore::isOfflineChanged, this, &AuthView::refresh);
    connect(&auth_, &AuthStore::isKeyringUnavailableChanged, this, &AuthView::refresh);
    // Has to come last: it uses the notices, the card, the message label and the Cancel and Retry
    // buttons, which have no value until the build methods above have run.
    refresh();
}

void AuthView::focusInEvent(QFocusEvent* event) {
    ThemedPage::focusInEvent(event);
    // Passing the reason on lets the button react as if Tab or a click had reached it directly.
    focusTarget_->setFocus(event->reason());
}

// Sets pendingCard_, pendingMessage_ and cancel_. The card is made without a parent; the column's
// layout adopts it when the constructor adds it.
QWidget* AuthView::buildPendingCard(UiClock& clock) {
    pendingCard_ = new InsetCard(QStringLiteral("pendingSignInCard"));
    auto* row = new QHBoxLayout(pendingCard_);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    // The spinner and Cancel are aligned to the top so they stay beside the first line when the
    // message wraps onto several.
    row->addWidget(
        new ActivitySpinner(ActivitySpinner::Size::small, tr("Waiting for browser sign-in"), nullptr, clock),
        0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(
        new ThemedLabel(tr("Continue in your browser"), CTTheme::bodyEmphasis(), CTTheme::ink()));
    // Empty until refresh() copies the store's pending message into it.
    pendingMessage_ = new ThemedLabel(QString(), CTTheme::caption(), CTTheme::secondaryText());
    pendingMessage_->setObjectName(QStringLiteral("pendingSignInMessage"));
    pendingMessage_->setWordWrap(true);
    texts->addWidget(pendingMessage_);
    row->addLayout(texts, 1);
    cancel_ = CTButton::withText(ButtonStyles::subtle, tr("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancelSignInButton"));
    connect(cancel_, &QAbstractButton::clicked, this, [this] { auth_.cancelBrowserSignIn(); });
    row->addWidget(cancel_, 0, Qt::AlignTop);
    return pendingCard_;
}

// Sets offlineNotice_ and retry_, both of which refresh() needs.
QWidget* AuthView::buildOfflineNotice() {
    offlineNotice_ = new InsetCard(QStringLiteral("serviceUnreachableNotice"));
    auto* row = new QHBoxLayout(offlineNotice_);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(
        new ThemedLabel(tr("Cannot reach the service"), CTTheme::bodyEmphasis(), CTTheme::ink()));
    auto* detail =
        new ThemedLabel(tr("Retrying automatically."), CTTheme::caption(), CTTheme::secondaryText());
    detail->setWordWrap(true);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    // Never disabled: the store ignores a press while a check runs, and a disabled button would
    // lose the keyboard focus.
    retry_ = CTButton::withText(ButtonStyles::secondary, tr("Retry"));
    retry_->setObjectName(QStringLiteral("retrySessionCheckButton"));
    connect(retry_, &QAbstractButton::clicked, this, [this] { auth_.retrySessionCheckNow(); });
    row->addWidget(retry_, 0, Qt::AlignVCenter);
    return offlineNotice_;
}

QWidget* AuthView::buildKeyringNotice() {
    keyringNotice_ = new InsetCard(QStringLiteral("keyringUnavailableNotice"));
    auto* texts = new QVBoxLayout(keyringNotice_);
    texts->setContentsMargins(kCardMargin, kCardMargin, kCardMargin, kCardMargin);
    texts->setSpacing(4);
    texts->addWidget(new ThemedLabel(tr("No keyring available"), CTTheme::bodyEmphasis(), CTTheme::ink()));
    auto* detail =
        new ThemedLabel(ShellNotices::keyringUnavailableText(), CTTheme::caption(), CTTheme::secondaryText());
    detail->setWordWrap(true);
    // The centred column takes its height from size hints, which do not wrap: the wrapped height
    // at the column's fixed width is asked for outright.
    detail->setMinimumHeight(detail->heightForWidth(columnWidth - 2 * (kColumnMargin + kCardMargin)));
    texts->addWidget(detail);
    return keyringNotice_;
}

// Brings every part in line with the store and can be called at any time, since it depends on
// nothing from the previous call except where the focus is. Being offline and having a pending
// sign-in are separate states: with both, the notice and the card are shown together, and Retry
// rather than Cancel becomes the focus target.
void AuthView::refresh() {
    const bool pending = auth_.pendingAuthMessage().has_value();
    // A message that is present but empty still counts as pending.
    const bool buttonsDisabled = auth_.isLoading() || pending;
    const bool offline = auth_.isOffline();
    signInButtons_->setVisible(!offline);
    logIn_->setEnabled(!buttonsDisabled);
    createAccount_->setEnabled(!buttonsDisabled);
    offlineNotice_->setVisible(offline);
    keyringNotice_->setVisible(auth_.isKeyringUnavailable());
    pendingCard_->setVisible(pending);
    pendingMessage_->setText(auth_.pendingAuthMessage().value_or(QString()));
    // Disabling the sign-in buttons took the keyboard focus away: a pending sign-in's Cancel
    // takes it, and the sign-in buttons again once they work.
    focusTarget_ = offline ? retry_ : pending ? cancel_ : logIn_;
    // May be null when no widget of the program has the focus; isAncestorOf() then returns false,
    // and the target takes the focus.
    const QWidget* focus = QApplication::focusWidget();
    // A control on this page that still has the focus keeps it, so a store change does not pull
    // the user away from it. A hidden page takes nothing, which also covers the call from the
    // constructor. While a request runs online with nothing pending, the target is the disabled
    // Log In button, so the focus waits for a later refresh.
    if (focusTarget_->isEnabled() && isVisible() && (focus == this || !isAncestorOf(focus))) {
        focusTarget_->setFocus();
    }

    // The error's text is fixed when the feedback is built, so a new error builds a new one.
    qDeleteAll(errorSlot_->findChildren<InlineFeedback*>(Qt::FindDirectChildrenOnly));
    if (const auto& error = auth_.errorMessage()) {
        auto* feedback =
            new InlineFeedback(*error, QStringLiteral("exclamationmark.triangle.fill"), CTTheme::danger());
        feedback->setObjectName(QStringLiteral("signInError"));
        // Adding it to the layout also makes it a direct child of the slot, which is how the next
        // refresh finds and deletes it.
        errorSlot_->layout()->addWidget(feedback);
    }
    // Hidden when empty, so the column does not leave its 24-pixel spacing for a slot with nothing
    // in it.
    errorSlot_->setVisible(auth_.errorMessage().has_value());
}

}  // namespace tavlen
