/*
 * Gives each refusal kind its message for the user. The expired session's text comes from
 * AuthStore, so both share one wording.
 */
#include "stores/RewriteFlowError.h"

#include "stores/AuthStore.h"

namespace tavlen {

QString RewriteFlowError::errorDescription() const {
    switch (kind_) {
        case Kind::notSignedIn:
            return QStringLiteral("Log in before rewriting text.");
        case Kind::emailUnverified:
            return QStringLiteral("Verify your email before rewriting text.");
        case Kind::accessibilityDenied:
            return QStringLiteral("Enable Accessibility permission for Tavlen Text.");
        case Kind::emptySelection:
            return QStringLiteral("Select some text first.");
        case Kind::emptyRewrite:
            return QStringLiteral("The rewrite came back empty.");
        case Kind::sessionExpired:
            return AuthStore::expiredSessionMessage();
    }
    // Reached only when kind_ holds no listed value; without a default case, compilers can warn
    // about a new Kind that has no message.
    return {};
}

}  // namespace tavlen
