// The order of release versions: dot-separated parts compared one by one, numbers as numbers
// (1.10 is newer than 1.9), a missing part as 0 (1.2 equals 1.2.0). A part with text after its
// number ("0b1") comes before the bare number ("0"), so a pre-release is older than its release.
#pragma once

#include <QStringView>

namespace tavlen::updater {

// Negative when `left` is older than `right`, 0 when they are the same version, positive when newer.
int compareVersions(QStringView left, QStringView right);

}  // namespace tavlen::updater
