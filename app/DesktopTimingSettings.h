// The desktop timings as the settings file sets them: each wait of DesktopTimings under
// "desktopTimings/<name>", in whole milliseconds. A desktop (or a test machine) slower than the
// defaults allow for is then a settings change.
#pragma once

#include "app/DesktopTimings.h"

#include <chrono>
#include <span>

class QSettings;

namespace tavlen {

struct DesktopTimingSetting {
    const char* key;
    std::chrono::milliseconds DesktopTimings::*field;
};

// Every timing with its key.
std::span<const DesktopTimingSetting> desktopTimingSettings();

// The defaults, with what the settings set instead; a value that is not a whole number of
// milliseconds from 0 up is ignored, and said so in the log.
DesktopTimings desktopTimingsFrom(const QSettings& settings);

}  // namespace tavlen
