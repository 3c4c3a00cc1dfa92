#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM (a logout, `kill`), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal closed)
// delivered as a Qt signal on the thread that owns this object, instead of ending the process where
// it stands. The handler only writes the signal's number to a pipe that the event loop reads, and
// puts the default action back, so that a second signal of the same kind ends a program whose quit
// hangs. SIGHUP stays ignored when the program was started so (nohup). One object per process;
// the default actions return when it goes.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or a handler could not be set up: the signals then keep their defaults.
    bool isActive() const { return notifier_ != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* notifier_ = nullptr;
};
