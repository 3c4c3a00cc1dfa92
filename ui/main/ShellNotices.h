// Notices above the signed-in shell's detail pane about the program's own state, for as long as
// it holds: a sign-in that only lasts until quit because no keyring is available, and a history
// file that was found damaged and set aside at start.
#pragma once

#include <QString>
#include <QWidget>

namespace tavlen {

class AuthStore;
class HistoryStore;

class ShellNotices : public QWidget {
    Q_OBJECT

public:
    ShellNotices(AuthStore& auth, HistoryStore& history, QWidget* parent = nullptr);

    // The texts, shared with the sign-in screen and the HUD.
    static QString keyringUnavailableText();
    static QString damagedHistoryText(const QString& keptAs);

private:
    void refresh();

    AuthStore& auth_;
    HistoryStore& history_;
};

}  // namespace tavlen
