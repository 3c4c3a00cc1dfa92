// One page of the setup sheet: its illustration, its two lines of text and, on the accessibility
// page, the button that asks for access or the badge once it is allowed.
#pragma once

#include "ui/onboarding/OnboardingPage.h"

#include <QWidget>

#include <functional>

namespace tavlen {

class OnboardingPageView : public QWidget {
    Q_OBJECT

public:
    OnboardingPageView(OnboardingPage page, bool hasAccessibilityPermission,
                       std::function<void()> onOpenAccessibility, QWidget* parent = nullptr);

    OnboardingPage page() const { return page_; }

private:
    QWidget* illustration(bool hasAccessibilityPermission);
    QWidget* action(bool hasAccessibilityPermission, std::function<void()> onOpenAccessibility);

    OnboardingPage page_;
};

}  // namespace tavlen
