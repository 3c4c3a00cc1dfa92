// The sign-in screen: the app icon, "Log In" and "Create Account" in a 420-wide column, a card
// while a browser sign-in is pending, and the last sign-in error. Both sign-in buttons are
// disabled while a request runs or a sign-in is pending. While a kept session cannot be checked
// (the service is unreachable) the buttons give way to a notice with "Retry", because signing in
// again would not help. Where no keyring is available a notice says that a sign-in lasts only
// until the program quits, and how to get a keyring; the buttons stay.
#pragma once

#include "ui/main/ThemedPage.h"

#include "ui/kit/UiClock.h"

namespace tavlen {

class AuthStore;
class CTButton;
class ThemedLabel;

class AuthView : public ThemedPage {
    Q_OBJECT

public:
    static constexpr int columnWidth = 420;

    explicit AuthView(AuthStore& auth, QWidget* parent = nullptr, UiClock& clock = systemUiClock());

protected:
    // The page hands the keyboard focus it is given to the button that acts now. It is no focus
    // proxy for it: a proxy says it has the focus too, and a screen reader would report the page
    // as focused beside the button.
    void focusInEvent(QFocusEvent* event) override;

private:
    QWidget* buildPendingCard(UiClock& clock);
    QWidget* buildOfflineNotice();
    QWidget* buildKeyringNotice();
    void refresh();

    AuthStore& auth_;
    QWidget* signInButtons_;
    CTButton* logIn_;
    CTButton* createAccount_;
    QWidget* pendingCard_;
    ThemedLabel* pendingMessage_;
    CTButton* cancel_;
    QWidget* offlineNotice_;
    CTButton* retry_;
    // "Log In", or "Cancel" while a sign-in is pending, or "Retry" while the service is out of reach.
    CTButton* focusTarget_;
    QWidget* keyringNotice_;
    QWidget* errorSlot_;
};

}  // namespace tavlen
