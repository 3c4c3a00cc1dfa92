#include "platform/updater/UpdateUrlPolicy.h"

#include <QHostAddress>

namespace tavlen::updater {

bool isAllowedUpdateUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    if (url.scheme() == u"https") {
        return true;
    }
    if (url.scheme() != u"http") {
        return false;
    }
    // Only literal addresses: a name such as "localhost" could be made to resolve elsewhere.
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

}  // namespace tavlen::updater
