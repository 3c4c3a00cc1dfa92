// The program's one main window, 1040 x 727. It shows a spinner-like notice while the stored
// session is restored, the sign-in screen when nobody is signed in, and otherwise the signed-in
// page for the section the shell selects.
#pragma once

#include <QMainWindow>

#include "model/AppSection.h"

class QLabel;
class QStackedWidget;

namespace tavlen {

class AuthStore;
class AuthView;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize defaultSize{1040, 727};

    explicit MainWindow(AuthStore& auth, QWidget* parent = nullptr);

    void showSection(const AppSection& section);
    // The page shown now: "loading", "signIn" or "signedIn".
    QString currentPage() const;

private:
    void refresh();

    AuthStore& auth_;
    QStackedWidget* pages_;
    QWidget* loading_;
    AuthView* signIn_;
    QWidget* signedIn_;
    QLabel* greeting_;
    QLabel* section_;
};

}  // namespace tavlen
