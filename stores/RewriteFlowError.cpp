#include "stores/RewriteFlowError.h"

#include <QCoreApplication>

#include "stores/AuthStore.h"

namespace tavlen {

QString RewriteFlowError::errorDescription() const {
    switch (kind_) {
        case Kind::notSignedIn:
            return QCoreApplication::translate("tavlen::RewriteFlowError", "Log in before rewriting text.");
        case Kind::emailUnverified:
            return QCoreApplication::translate("tavlen::RewriteFlowError",
                                               "Verify your email before rewriting text.");
        case Kind::accessibilityDenied:
            return QCoreApplication::translate("tavlen::RewriteFlowError",
                                               "Enable Accessibility permission for Tavlen Text.");
        case Kind::emptySelection:
            return QCoreApplication::translate("tavlen::RewriteFlowError", "Select some text first.");
        case Kind::emptyRewrite:
            return QCoreApplication::translate("tavlen::RewriteFlowError", "The rewrite came back empty.");
        case Kind::sessionExpired:
            return AuthStore::expiredSessionMessage();
    }
    return {};
}

}  // namespace tavlen
