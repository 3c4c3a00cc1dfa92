// "PLAN": the plan's name, the rewrites left this month, a quota bar, the renewal date and a
// button to the billing page (Manage for premium, Upgrade otherwise). Each time it is shown for a
// plan that is not premium it reports "upgrade_viewed" for its surface.
#pragma once

#include <optional>

#include "model/AccountModels.h"
#include "ui/kit/SettingCard.h"

namespace tavlen {

class CTButton;
class MainWindowHost;
class UsageProgressBar;

class UsageBillingCard : public SettingCard {
    Q_OBJECT

public:
    UsageBillingCard(MainWindowHost& host, NativeBilling billing, std::optional<QString> analyticsSurface,
                     QWidget* parent = nullptr);

    void openBillingLink();
    void trackUpgradeViewed();

    CTButton* billingButton() const { return button_; }
    UsageProgressBar* quotaBar() const { return quotaBar_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    MainWindowHost& host_;
    NativeBilling billing_;
    std::optional<QString> analyticsSurface_;
    CTButton* button_;
    UsageProgressBar* quotaBar_;
};

}  // namespace tavlen
