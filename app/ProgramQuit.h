// How the program ends. "Quit Tavlen Text" stops the event loop and main() then lets everything go
// in order: pending writes finish, the analytics SDK closes its queues and the instance socket is
// removed. Every other way the desktop asks the program to end takes the same road.
#pragma once

#include <QObject>

namespace tavlen {

// Stops the event loop, however many windows are open; exit(), not quit(): quit() first asks
// every window to close and gives up when one refuses, as the first-run set-up sheet does.
// Nothing is lost by not closing them: the sheet comes back at the next start while set-up is due.
void quitProgram();

// Turns SIGTERM (logout, `kill`), SIGINT (Ctrl+C in a terminal), SIGHUP (the terminal closed) and
// the session manager's quit (a Quit event on the application) into quitProgram(). One per
// process, made in main().
class QuitRequests : public QObject {
    Q_OBJECT
public:
    QuitRequests();
    ~QuitRequests() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tavlen
