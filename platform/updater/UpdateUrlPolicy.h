// Which addresses the updater may fetch from: https anywhere, plain http only from a loopback
// address (where the local service double runs). A feed or package reached over plain http from
// anywhere else could have been swapped on the way, so it is refused, also after a redirect.
#pragma once

#include <QUrl>

namespace tavlen::updater {

bool isAllowedUpdateUrl(const QUrl& url);

}  // namespace tavlen::updater
