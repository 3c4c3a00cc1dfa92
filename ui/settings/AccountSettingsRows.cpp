/*
 * Fills the account card with the onboarding row, the accessibility permission and the account
 * block. The constructor builds the fixed parts once; after that two pieces are replaced as state
 * changes. Each permission check asks the rewrite store and passes the answer through
 * setAccessibilityPermission, which swaps the badge and shows or hides the buttons. The account
 * block is emptied and rebuilt whenever the auth store emits userChanged. Both stores are held by
 * reference, so they must outlive this widget.
 */
#include "ui/settings/AccountSettingsRows.h"

#include "stores/AuthStore.h"
#include "stores/RewriteStore.h"
#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/LayoutContents.h"
#include "ui/kit/StatusBadge.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/settings/SettingsFeedbackLabel.h"
#include "ui/settings/SettingsRows.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tavlen {

namespace {

const CTButtonStyle primary{CTButtonStyle::Variant::primary, std::nullopt, CTButtonStyle::Role::none};

// Both permission checks end in this same message when access is there; their warnings differ.
SettingsFeedback confirmed() {
    return {QObject::tr("Accessibility access confirmed."), SettingsFeedback::Style::success};
}

}  // namespace

AccountSettingsRows::AccountSettingsRows(AuthStore& auth, RewriteStore& rewrites,
                                         std::function<void()> viewOnboarding, QWidget* parent)
    : QWidget(parent), auth_(auth), rewrites_(rewrites) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(onboardingRow(std::move(viewOnboarding)));
    layout->addWidget(settingsDivider());
    layout->addWidget(accessibilityBlock());
    accessibilityMessage_ = new SettingsFeedbackLabel;
    accessibilityMessage_->setObjectName("accessibilityMessage");
    layout->addWidget(accessibilityMessage_);
    layout->addWidget(settingsDivider());
    auto* account = settingsColumn(8, &accountBlock_);
    account->setObjectName("accountBlock");
    layout->addWidget(account);
    connect(&auth_, &AuthStore::userChanged, this, &AccountSettingsRows::rebuildAccountBlock);
    // The signal reports later changes, so the present user has to be drawn once by hand.
    // accountBlock_ must already be set by settingsColumn above.
    rebuildAccountBlock();
    // Starts from "Needs access" without asking the store; refreshAccessibilityStatus brings the
    // real answer. It has to come after accessibilityBlock(), which creates the badge row and the
    // buttons it uses.
    setAccessibilityPermission(false);
}

QWidget* AccountSettingsRows::onboardingRow(std::function<void()> viewOnboarding) {
    auto* button = settingsButton(tr("View Onboarding"));
    button->setObjectName("viewOnboarding");
    connect(button, &QAbstractButton::clicked, this, [viewOnboarding = std::move(viewOnboarding)] {
        // Calling an empty std::function throws, so without a callback the click does nothing.
        if (viewOnboarding)
            viewOnboarding();
    });
    return settingsRow(tr("Onboarding"), button);
}

QWidget* AccountSettingsRows::accessibilityBlock() {
    QBoxLayout* layout = nullptr;
    auto* block = settingsColumn(12, &layout);
    auto* title = new QWidget;
    badgeRow_ = new QHBoxLayout(title);
    badgeRow_->setContentsMargins(0, 0, 0, 0);
    badgeRow_->setSpacing(12);
    badgeRow_->addWidget(new ThemedLabel(tr("Accessibility access"), CTTheme::body(), CTTheme::primaryText()),
                         0, Qt::AlignTop);
    // The stretch takes the free width, so a badge appended after it later sits at the right edge.
    badgeRow_->addStretch(1);
    layout->addWidget(title);

    accessibilityButtons_ = new QWidget;
    auto* buttons = new QHBoxLayout(accessibilityButtons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    auto* open = CTButton::withSymbol(primary, QStringLiteral("gearshape"), 0, tr("Open Desktop Settings"));
    open->setObjectName("openAccessibilitySettings");
    auto* check = settingsButton(tr("Check Again"));
    check->setObjectName("checkAccessibilityAgain");
    buttons->addWidget(open);
    buttons->addWidget(check);
    buttons->addStretch(1);
    layout->addWidget(accessibilityButtons_);
    connect(open, &QAbstractButton::clicked, this, &AccountSettingsRows::promptForAccessibility);
    connect(check, &QAbstractButton::clicked, this, [this] { refreshAccessibilityStatus(true); });
    return block;
}

void AccountSettingsRows::setAccessibilityPermission(bool granted) {
    hasAccessibilityPermission_ = granted;
    // The badge is replaced rather than altered. Deleting a widget also takes it out of its
    // layout, and deleting the initial null pointer does nothing, so the first call needs no
    // special case.
    delete badge_;
    badge_ = granted ? new StatusBadge(tr("Allowed"), QStringLiteral("checkmark.seal.fill"), CTTheme::green())
                     : new StatusBadge(tr("Needs access"), QStringLiteral("exclamationmark.triangle.fill"),
                                       CTTheme::warning());
    badge_->setObjectName("accessibilityBadge");
    badgeRow_->addWidget(badge_, 0, Qt::AlignTop);
    // With access granted there is nothing left to open or check, so both buttons go away
    // together.
    accessibilityButtons_->setVisible(!granted);
}

// Unlike promptForAccessibility, this passes false to the store. Without feedback just the flag,
// the badge and the buttons follow the answer, so a check the user did not ask for puts up no
// message.
void AccountSettingsRows::refreshAccessibilityStatus(bool showFeedback) {
    setAccessibilityPermission(rewrites_.checkAccessibilityPermission(false));
    if (!showFeedback)
        return;
    accessibilityMessage_->setFeedback(
        hasAccessibilityPermission_
            ? confirmed()
            : SettingsFeedback{
                  tr("Accessibility access is still off. Grant access in your desktop's settings, "
                     "then check again."),
                  SettingsFeedback::Style::warning});
}

void AccountSettingsRows::promptForAccessibility() {
    setAccessibilityPermission(rewrites_.checkAccessibilityPermission(true));
    accessibilityMessage_->setFeedback(
        hasAccessibilityPermission_
            ? confirmed()
            : SettingsFeedback{
                  tr("Turn on assistive technologies in your desktop's accessibility settings, then "
                     "return here and choose Check Again."),
                  SettingsFeedback::Style::warning});
}

void AccountSettingsRows::rebuildAccountBlock() {
    // Clears either form first, since the new content is appended and would otherwise pile up
    // under the old.
    removeLayoutContents(*accountBlock_);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    if (const auto& user = auth_.user()) {
        layout->setSpacing(12);
        QBoxLayout* names = nullptr;
        auto* identity = settingsColumn(2, &names);
        // An account without name and e-mail still says whose the Log out button is.
        const bool anonymous = user->name.trimmed().isEmpty() && user->email.trimmed().isEmpty();
        // Blanks count as missing: a name of two spaces with an empty e-mail gives "Signed in" and
        // no second line.
        names->addWidget(new ThemedLabel(anonymous ? tr("Signed in") : user->name, CTTheme::bodyEmphasis(),
                                         CTTheme::primaryText()));
        if (!anonymous) {
            names->addWidget(new ThemedLabel(user->email, CTTheme::caption(), CTTheme::secondaryText()));
        }
        auto* logOut = CTButton::withText(
            {CTButtonStyle::Variant::secondary, std::nullopt, CTButtonStyle::Role::destructive},
            tr("Log out"));
        logOut->setObjectName("logOut");
        // Several presses start several sign-outs; the store makes the second one a no-op.
        connect(logOut, &QAbstractButton::clicked, this, [this] { auth_.signOut(); });
        layout->addWidget(identity, 0, Qt::AlignTop);
        layout->addStretch(1);
        layout->addWidget(logOut, 0, Qt::AlignTop);
        accountBlock_->addWidget(row);
        return;
    }
    // Signed out: the hint goes straight into the block, and the row with the two buttons is added
    // below it.
    accountBlock_->addWidget(
        new ThemedLabel(tr("Log in to enable AI rewrites."), CTTheme::caption(), CTTheme::secondaryText()));
    auto* logIn = CTButton::withText(primary, tr("Login"));
    logIn->setObjectName("settingsLogIn");
    auto* createAccount = settingsButton(tr("Create Account"));
    createAccount->setObjectName("settingsCreateAccount");
    connect(logIn, &QAbstractButton::clicked, this,
            [this] { auth_.startBrowserSignIn(QStringLiteral("/login")); });
    // Both buttons start the same browser sign-in; this one differs in its path and in the extra
    // argument.
    connect(createAccount, &QAbstractButton::clicked, this,
            [this] { auth_.startBrowserSignIn(QStringLiteral("/signup"), QStringLiteral("signup")); });
    layout->addWidget(logIn);
    layout->addWidget(createAccount);
    layout->addStretch(1);
    accountBlock_->addWidget(row);
}

}  // namespace tavlen
