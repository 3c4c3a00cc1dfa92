// The ACCOUNT & SETUP card's rows: the onboarding row, the accessibility permission with its
// badge, buttons and message, and the signed-in or signed-out account block, which follows the
// auth store's user.
#pragma once

#include <QWidget>

#include <functional>

class QBoxLayout;

namespace tavlen {

class AuthStore;
class RewriteStore;
class SettingsFeedbackLabel;

class AccountSettingsRows : public QWidget {
    Q_OBJECT

public:
    AccountSettingsRows(AuthStore& auth, RewriteStore& rewrites, std::function<void()> viewOnboarding,
                        QWidget* parent = nullptr);

    bool hasAccessibilityPermission() const { return hasAccessibilityPermission_; }
    // The page's appearance runs it without feedback, "Check Again" with.
    void refreshAccessibilityStatus(bool showFeedback);
    void promptForAccessibility();

    const SettingsFeedbackLabel& accessibilityMessage() const { return *accessibilityMessage_; }

private:
    QWidget* onboardingRow(std::function<void()> viewOnboarding);
    QWidget* accessibilityBlock();
    void setAccessibilityPermission(bool granted);
    void rebuildAccountBlock();

    AuthStore& auth_;
    RewriteStore& rewrites_;
    bool hasAccessibilityPermission_ = false;
    QBoxLayout* badgeRow_ = nullptr;
    QWidget* badge_ = nullptr;
    QWidget* accessibilityButtons_ = nullptr;
    SettingsFeedbackLabel* accessibilityMessage_ = nullptr;
    QBoxLayout* accountBlock_ = nullptr;
};

}  // namespace tavlen
