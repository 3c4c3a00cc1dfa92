#include "app/SerialGate.h"

#include <QCoroSignal>

namespace tavlen {

QCoro::Task<> SerialGate::enter() {
    const std::uint64_t ticket = m_nextTicket++;
    while (ticket != m_serving)
        co_await qCoro(this, &SerialGate::turnChanged);
}

void SerialGate::leave() {
    ++m_serving;
    emit turnChanged();
}

}  // namespace tavlen
