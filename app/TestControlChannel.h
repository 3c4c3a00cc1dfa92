// A local socket through which the desktop tests read what the program shows and trigger the tray
// menu's items, for test desktops that have no tray to click. It exists only when
// TAVLEN_TEST_CONTROL_SOCKET names a socket path; a user's program never opens it.
//
// One command per line, one JSON object per reply line:
//   state              -> {"picker","preview","previewKind","previewText","hud","window","page",
//                          "section","notices":[objectName...],"signInPending","signInError",
//                          "historyRows","historyEmpty","searchField":[x,y]}
//   menu               -> {"items":[...]}  (the tray menu as rebuilt now; submenu items "Parent/Item")
//   trigger TITLE      -> {"triggered":true|false}
//   menuBar            -> {"items":[{"title","x","y"}...]}  (the main window's menu bar titles,
//                         with the centres of their places on the screen, to be clicked)
//   popup              -> {"items":[{"title","x","y"}...]}  (the open menu's items, likewise)
#pragma once

#include <QObject>
#include <QPointer>

class QLocalServer;
class QLocalSocket;

namespace tavlen {

class AppContainer;

class TestControlChannel : public QObject {
    Q_OBJECT

public:
    // None unless the environment asks for the channel.
    static TestControlChannel* openIfRequested(AppContainer& container, QObject* parent);

private:
    TestControlChannel(AppContainer& container, QLocalServer* server, QObject* parent);
    void serve(QLocalSocket* socket);
    QByteArray answer(const QString& command);
    QByteArray state() const;
    QByteArray menu() const;
    QByteArray trigger(const QString& title);
    QByteArray menuBar() const;

    AppContainer& container_;
};

}  // namespace tavlen
