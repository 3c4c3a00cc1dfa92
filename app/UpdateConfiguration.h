// Where this program looks for updates and whom it trusts: the release feed (TAVLEN_UPDATE_FEED
// overrides it, e.g. to point at the local service double), the public half of the release
// signing key, our version and the operating system's. The key is the build's: the CMake cache
// value TAVLEN_UPDATE_PUBLIC_KEY (base64 of the raw 32-byte Ed25519 key). A build without one
// has updates switched off.
#pragma once

#include <QByteArray>

#include "platform/updater/Updater.h"

namespace tavlen {

updater::UpdaterConfiguration standardUpdaterConfiguration();

// The feed address: the override when it is a valid URL, else the release feed. An override that
// is not https (or loopback http) is kept and then refused at every check, loudly.
QUrl updateFeedFrom(const QString& override);

// The raw key from its base64 form; none (updates off) when empty or not a 32-byte key.
QByteArray releasePublicKeyFrom(const QString& base64);

}  // namespace tavlen
