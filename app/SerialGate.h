#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <cstdint>
#include <map>

namespace tavlen {

// Lets one operation through at a time; the others wait their turn in the order they arrived. An
// operation that has sent its last key but still holds the clipboard (a paste that has yet to put
// the user's clipboard back) lets the operations right behind it through when they only send
// keys; one that uses the clipboard waits until it has left. Every enter() must be matched by
// one leave(), also when the operation fails.
class SerialGate : public QObject {
    Q_OBJECT
public:
    enum class Needs { clipboard, keysOnly };
    using Ticket = std::uint64_t;

    using QObject::QObject;

    QCoro::Task<Ticket> enter(Needs needs);
    // The operation sends no more keys; it keeps the clipboard until it leaves.
    void releaseKeys(Ticket ticket);
    void leave(Ticket ticket);

signals:
    void turnChanged();

private:
    bool mayGo(Ticket ticket, Needs needs) const;

    Ticket m_nextTicket = 0;
    // Every operation that entered and has not left, waiting or running: true once it has
    // released the keys.
    std::map<Ticket, bool> m_open;
};

}  // namespace tavlen
