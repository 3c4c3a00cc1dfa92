/*
 * Relays the trust answer of AccessibilityStatus; a prompting call requests access only when trust
 * is missing, and returns the answer read before that request.
 */
#include "app/AccessibilityPermission.h"

#include "platform/AccessibilityStatus.h"

namespace tavlen {

AccessibilityPermission::AccessibilityPermission(QObject* parent)
    : QObject(parent), m_status(new AccessibilityStatus(this)) {
    m_status->startBusIfMissing();
}

bool AccessibilityPermission::isProcessTrusted(bool prompt) {
    const bool trusted = m_status->isTrusted();
    if (prompt && !trusted)
        m_status->requestAccess();
    return trusted;
}

}  // namespace tavlen
