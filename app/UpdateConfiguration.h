// Where this program looks for updates and whom it trusts: the release feed (TAVLEN_UPDATE_FEED
// overrides it, e.g. to point at the local service double), the public half of the release
// signing key, our version and the operating system's.
#pragma once

#include "platform/updater/Updater.h"

namespace tavlen {

updater::UpdaterConfiguration standardUpdaterConfiguration();

// The feed address: the override when it is a valid URL, else the release feed. An override that
// is not https (or loopback http) is kept and then refused at every check, loudly.
QUrl updateFeedFrom(const QString& override);

}  // namespace tavlen
