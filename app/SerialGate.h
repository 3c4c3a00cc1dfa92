#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <cstdint>

namespace tavlen {

// Lets one operation through at a time; the others wait their turn in the order they arrived.
// Every enter() must be matched by one leave(), also when the operation fails.
class SerialGate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QCoro::Task<> enter();
    void leave();
    bool isBusy() const { return m_serving != m_nextTicket; }

signals:
    void turnChanged();

private:
    std::uint64_t m_nextTicket = 0;
    std::uint64_t m_serving = 0;
};

}  // namespace tavlen
