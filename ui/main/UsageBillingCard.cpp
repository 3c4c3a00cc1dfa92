/*
 * Turns one billing value into a card whose labels, bar and button are built once in the
 * constructor, so new figures need a new card. Whether the plan is premium decides the plan name,
 * button style, bar tint and link together. A click runs openBillingLink(), which hands the URL or
 * a notice to the host, and showEvent() reports through trackUpgradeViewed() to the same host. The
 * card keeps the host by reference, so the host must outlive it.
 */
#include "ui/main/UsageBillingCard.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/FittedLabel.h"
#include "ui/kit/ProgramTranslations.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/main/ButtonStyles.h"
#include "ui/main/MainFonts.h"
#include "ui/main/MainWindowHost.h"
#include "ui/main/UsageCards.h"
#include "ui/main/UsageFigures.h"

namespace tavlen {

UsageBillingCard::UsageBillingCard(MainWindowHost& host, NativeBilling billing,
                                   std::optional<QString> analyticsSurface, QWidget* parent)
    : SettingCard(tr("PLAN"), new QWidget, parent),
      host_(host),
      billing_(std::move(billing)),
      analyticsSurface_(std::move(analyticsSurface)) {
    setObjectName(QStringLiteral("usageBillingCard"));
    // The billing parameter has been moved from by now, so the body reads the member billing_
    // throughout.
    const bool premium = UsageFigures::isPremium(billing_);
    auto* layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* plan = new ThemedLabel(premium ? tr("Premium") : tr("Free"), MainFonts::title2(), CTTheme::ink());
    plan->setObjectName(QStringLiteral("planName"));
    texts->addWidget(plan);
    // The plural form and the printed number both come from the clamped count, so they agree: -3
    // from the service is worded and shown as 0.
    auto* remaining = new FittedLabel(tr("%1 rewrite(s) remaining this month", nullptr,
                                         pluralCount(UsageFigures::shownCount(billing_.quotaRemaining)))
                                          .arg(UsageFigures::count(billing_.quotaRemaining)),
                                      CTTheme::callout(), CTTheme::secondaryText());
    remaining->setObjectName(QStringLiteral("quotaRemaining"));
    texts->addWidget(remaining);
    header->addLayout(texts, 1);
    button_ = new CTButton(
        premium ? ButtonStyles::secondary : ButtonStyles::primary,
        new SymbolLabel(premium ? QStringLiteral("creditcard") : QStringLiteral("arrow.up.right.square"),
                        premium ? tr("Manage") : tr("Upgrade")));
    button_->setObjectName(QStringLiteral("billingButton"));
    button_->setAccessibleName(premium ? tr("Manage") : tr("Upgrade"));
    connect(button_, &QAbstractButton::clicked, this, &UsageBillingCard::openBillingLink);
    header->addWidget(button_, 0, Qt::AlignTop);
    layout->addLayout(header);

    quotaBar_ = new UsageProgressBar(UsageFigures::quotaProgress(billing_),
                                     premium ? ThemeColor(CTTheme::green()) : ThemeColor(CTTheme::accent()));
    layout->addWidget(quotaBar_);

    auto* footer = new QHBoxLayout;
    // Values from the service: the pair is shown as it is, not as a localizable sentence.
    auto* used = new FittedLabel(UsageFigures::count(billing_.quotaUsed) + QStringLiteral(" / ") +
                                     UsageFigures::count(billing_.quotaLimit),
                                 CTTheme::caption(), CTTheme::secondaryText());
    used->setObjectName(QStringLiteral("quotaUsed"));
    footer->addWidget(used);
    footer->addStretch();
    auto* renews = new FittedLabel(tr("Renews %1").arg(UsageFigures::renewalText(billing_.periodEndsAt)),
                                   CTTheme::caption(), CTTheme::secondaryText());
    renews->setObjectName(QStringLiteral("renewal"));
    renews->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    footer->addWidget(renews);
    layout->addLayout(footer);
}

void UsageBillingCard::openBillingLink() {
    const std::optional<QUrl> link = UsageFigures::billingLink(billing_);
    // A missing or unusable link ends here with a notice, and the host is not asked to open
    // anything.
    if (!link) {
        host_.showHud(tr("Billing link unavailable"), QStringLiteral("exclamationmark.triangle.fill"));
        return;
    }
    // The callback may outlive this card, so it captures a guarded pointer to the host instead of
    // the card. It does nothing once the host is gone, and tr() is static, so it needs no card
    // either.
    host_.openUrl(*link, [host = QPointer<MainWindowHost>(&host_)] {
        if (host) {
            host->showHud(tr("Could not open billing page"), QStringLiteral("exclamationmark.triangle.fill"));
        }
    });
}

void UsageBillingCard::trackUpgradeViewed() {
    // Nothing is reported for a premium plan, or when the card was built without a surface.
    if (!UsageFigures::isPremium(billing_) && analyticsSurface_) {
        host_.upgradeViewed(*analyticsSurface_);
    }
}

void UsageBillingCard::showEvent(QShowEvent* event) {
    SettingCard::showEvent(event);
    // Spontaneous shows (the window coming back from another desktop) are not new appearances.
    if (!event->spontaneous()) {
        // Hiding the card and showing it again within the app counts as a new view, so one card
        // can report several times.
        trackUpgradeViewed();
    }
}

}  // namespace tavlen
