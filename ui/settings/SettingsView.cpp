/*
 * Assembles the settings page and connects its controls to the stores and to the callbacks in the
 * environment. The constructor builds the cards once, in display order, inside a scroll area.
 * After that the plan block is the one part this class rebuilds, on each userChanged; showing the
 * page refreshes the permission status and asks the auth store to refresh the user. A failed
 * change of launch at login or a link that won't open is reported through a feedback label in the
 * same card.
 */
#include "ui/settings/SettingsView.h"

#include "services/ServiceUrls.h"
#include "stores/AuthStore.h"
#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/LayoutContents.h"
#include "ui/kit/ScrollRegion.h"
#include "ui/kit/SettingCard.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/settings/AccountSettingsRows.h"
#include "ui/settings/SettingsFeedbackLabel.h"
#include "ui/settings/SettingsRows.h"
#include "ui/settings/ShortcutRecorderSheet.h"
#include "ui/settings/ShortcutSettingsRows.h"
#include "ui/settings/ToneSettingsRows.h"

#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tavlen {

namespace {

// The 28-pixel margins lie inside this width, so the cards themselves get at most 820 - 56 = 764.
constexpr int kMaximumColumnWidth = 820;

// The scrolled column paints the window background behind the cards in light and dark.
class PageBackground : public QWidget {
public:
    PageBackground() {
        connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), themed(CTTheme::windowBackground()));
    }
};

}  // namespace

SettingsView::SettingsView(SettingsEnvironment environment, std::function<void()> onViewOnboarding,
                           QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {
    setObjectName("settingsView");
    auto* column = new QWidget;
    column->setMaximumWidth(kMaximumColumnWidth);
    auto* cards = new QVBoxLayout(column);
    cards->setContentsMargins(28, 28, 28, 28);
    cards->setSpacing(16);
    cards->addWidget(new SettingCard(tr("GENERAL"), generalCard()));
    toneRows_ = new ToneSettingsRows(environment_.rewrites);
    cards->addWidget(new SettingCard(tr("ENABLED TONES"), toneRows_));
    cards->addWidget(new SettingCard(tr("SUPPORT & LEGAL"), linksCard()));
    // An empty holder keeps the plan's place between the links and the account card, so its
    // content can be swapped later without touching the other cards.
    auto* plan = settingsColumn(0, &planBlock_);
    plan->setObjectName("planBlock");
    cards->addWidget(plan);
    accountRows_ =
        new AccountSettingsRows(environment_.auth, environment_.rewrites, std::move(onViewOnboarding));
    cards->addWidget(new SettingCard(tr("ACCOUNT & SETUP"), accountRows_));
    // Takes up spare height, so a tall window doesn't spread the cards apart.
    cards->addStretch(1);

    auto* background = new PageBackground;
    auto* backgroundLayout = new QHBoxLayout(background);
    backgroundLayout->setContentsMargins(0, 0, 0, 0);
    // Without an alignment the column takes the full width up to its maximum, from the left.
    backgroundLayout->addWidget(column, 1);

    auto* scroll = new ScrollRegion(tr("Settings"));
    scroll->setObjectName("settingsScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page background follow the viewport's width; the column then grows with it up to
    // its maximum.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(background);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    connect(&environment_.auth, &AuthStore::userChanged, this, &SettingsView::rebuildPlanBlock);
    // The signal covers later changes; this call draws the first plan card.
    rebuildPlanBlock();
}

QWidget* SettingsView::generalCard() {
    QBoxLayout* layout = nullptr;
    auto* content = settingsColumn(12, &layout);
    launchAtLogin_ = new ToggleSwitch;
    launchAtLogin_->setObjectName("launchAtLogin");
    launchAtLogin_->setAccessibleName(tr("Launch at login"));
    // Read once, when the page is built: a page built anew reads the desktop again.
    launchAtLogin_->setChecked(environment_.isLaunchAtLoginEnabled());
    // Connected after setChecked, so that showing the present state doesn't count as a user's
    // change and get written back to the desktop.
    connect(launchAtLogin_, &QAbstractButton::toggled, this, &SettingsView::launchAtLoginDidChange);
    layout->addWidget(settingsRow(tr("Launch at login"), launchAtLogin_));
    launchAtLoginMessage_ = new SettingsFeedbackLabel;
    launchAtLoginMessage_->setObjectName("launchAtLoginMessage");
    layout->addWidget(launchAtLoginMessage_);
    layout->addWidget(settingsDivider());
    shortcutRows_ = new ShortcutSettingsRows(environment_.shortcuts,
                                             [this](ShortcutAction action) { changeShortcut(action); });
    layout->addWidget(shortcutRows_);
    layout->addWidget(settingsDivider());
    // Tested once while building: whether the callback is set decides between the button and the
    // explanatory text for the life of the page.
    if (environment_.checkForUpdates) {
        auto* check = settingsButton(tr("Check"), QStringLiteral("arrow.triangle.2.circlepath"));
        check->setObjectName("checkForUpdates");
        check->setAccessibleName(tr("Check for Updates"));
        connect(check, &QAbstractButton::clicked, this, [this] { environment_.checkForUpdates(); });
        layout->addWidget(settingsRow(tr("Check for Updates"), check));
    } else {
        auto* off =
            new ThemedLabel(tr("Off in this build. Install new versions the way you installed this one."),
                            CTTheme::caption(), CTTheme::secondaryText());
        off->setObjectName("updatesOff");
        off->setWordWrap(true);
        layout->addWidget(settingsRow(tr("Updates"), off));
    }
    return content;
}

QWidget* SettingsView::linksCard() {
    QBoxLayout* layout = nullptr;
    auto* content = settingsColumn(12, &layout);
    const std::pair<QString, QUrl> links[] = {
        {tr("Privacy Policy"), ServiceUrls::privacy()},
        {tr("Terms of Service"), ServiceUrls::terms()},
        {tr("Support"), ServiceUrls::support()},
    };
    for (const auto& [title, url] : links) {
        // The bindings refer to the array's own elements, so comparing addresses recognises the
        // first one. Three links get two dividers, none above the first.
        if (&title != &links[0].first)
            layout->addWidget(settingsDivider());
        auto* open = settingsButton(tr("Open"), QStringLiteral("arrow.up.right"));
        // mid(1) drops the leading slash: a path of "/terms" gives "open-terms".
        open->setObjectName("open-" + url.path().mid(1));
        // Three buttons say "Open"; read aloud, each says what it opens.
        open->setAccessibleName(tr("Open %1").arg(title));
        // The lambda copies url, because the links array is gone when the button is clicked.
        connect(open, &QAbstractButton::clicked, this, [this, url] { openLink(url); });
        layout->addWidget(settingsRow(title, open));
    }
    linkMessage_ = new SettingsFeedbackLabel;
    linkMessage_->setObjectName("linkMessage");
    layout->addWidget(linkMessage_);
    return content;
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    accountRows_->refreshAccessibilityStatus(false);
    // The plan card shows the account's billing, which rewrites and the billing page change.
    environment_.auth.refreshUser();
}

// A refused change puts the switch back to what the desktop now has, without sending that back.
void SettingsView::launchAtLoginDidChange(bool isOn) {
    if (environment_.setLaunchAtLogin(isOn)) {
        launchAtLoginMessage_->setFeedback(std::nullopt);
        return;
    }
    // The desktop is asked again instead of assuming the old value. If on was refused and it still
    // reports off, the switch returns to off; if it reports on after all, the switch stays and
    // just the warning appears.
    const bool isEnabled = environment_.isLaunchAtLoginEnabled();
    if (isEnabled != isOn) {
        // Unblocked, setChecked would emit toggled and run this method again with the restored
        // value.
        const QSignalBlocker quiet(launchAtLogin_);
        launchAtLogin_->setChecked(isEnabled);
    }
    launchAtLoginMessage_->setFeedback(SettingsFeedback{
        tr("Could not update launch at login. Check the autostart entries in your desktop's settings."),
        SettingsFeedback::Style::warning});
}

void SettingsView::changeShortcut(ShortcutAction action) {
    shortcutRows_->clearMessage();
    recorder_ = new ShortcutRecorderSheet(action, environment_.shortcuts, window());
    recorder_->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once and the sheet deletes itself after closing, so the pointer is cleared
    // then and recorderSheet() doesn't return a dangling one.
    connect(recorder_, &QObject::destroyed, this, [this] { recorder_ = nullptr; });
    recorder_->open();
}

void SettingsView::openLink(const QUrl& url) {
    linkMessage_->setFeedback(std::nullopt);
    // The callback may run after the page has been destroyed; the QPointer is null by then and the
    // report is dropped.
    environment_.openUrl(url, [self = QPointer<SettingsView>(this)] {
        if (self) {
            self->linkMessage_->setFeedback(
                SettingsFeedback{tr("Could not open the link. Check your default browser and try again."),
                                 SettingsFeedback::Style::warning});
        }
    });
}

void SettingsView::rebuildPlanBlock() {
    removeLayoutContents(*planBlock_);
    const auto& user = environment_.auth.user();
    // The checks run left to right: the user must exist before its billing is read, and the
    // billing before it is dereferenced. If one fails, as it does when nobody is signed in, the
    // fallback card is shown.
    if (user && user->billing && environment_.makeBillingCard) {
        planBlock_->addWidget(environment_.makeBillingCard(*user->billing));
        return;
    }
    planBlock_->addWidget(new SettingCard(
        tr("PLAN"), new ThemedLabel(tr("Billing details will appear after the app refreshes your account."),
                                    CTTheme::caption(), CTTheme::secondaryText())));
}

}  // namespace tavlen
