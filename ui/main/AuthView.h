// The sign-in screen: "Log In" and "Create Account" open the browser sign-in, a card shows a
// pending sign-in with its "Cancel", and the last sign-in error is shown below. Both sign-in
// buttons are disabled while a request runs or a sign-in is pending.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tavlen {

class AuthStore;

class AuthView : public QWidget {
    Q_OBJECT

public:
    explicit AuthView(AuthStore& auth, QWidget* parent = nullptr);

private:
    void refresh();

    AuthStore& auth_;
    QPushButton* logIn_;
    QPushButton* createAccount_;
    QWidget* pendingCard_;
    QLabel* pendingMessage_;
    QLabel* error_;
};

}  // namespace tavlen
