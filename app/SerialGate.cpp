/*
 * Tickets rise with each arrival and the map is sorted by them, so a waiter scans the entries
 * before its own, again after each turnChanged.
 */
#include "app/SerialGate.h"

#include "platform/SignalWait.h"

namespace tavlen {

QCoro::Task<SerialGate::Ticket> SerialGate::enter(Needs needs) {
    const Ticket ticket = m_nextTicket++;
    m_open.emplace(ticket, false);
    while (!mayGo(ticket, needs))
        co_await SignalWait(this, &SerialGate::turnChanged);
    co_return ticket;
}

void SerialGate::releaseKeys(Ticket ticket) {
    if (const auto open = m_open.find(ticket); open != m_open.end()) {
        open->second = true;
        emit turnChanged();
    }
}

void SerialGate::leave(Ticket ticket) {
    m_open.erase(ticket);
    emit turnChanged();
}

bool SerialGate::mayGo(Ticket ticket, Needs needs) const {
    // With ticket 0 released and 1 still waiting for the clipboard, a keysOnly ticket 2 waits too.
    for (auto [earlier, keysReleased] : m_open) {
        if (earlier >= ticket)
            break;
        if (!keysReleased || needs != Needs::keysOnly)
            return false;
    }
    return true;
}

}  // namespace tavlen
