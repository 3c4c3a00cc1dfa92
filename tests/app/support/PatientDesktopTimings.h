// The program's waits on other applications, for a test machine that may be starved of CPU: every
// timeout so long that only an application that never answers runs into it. A timeout ends early
// on what it waits for, so this costs a passing test nothing; a test that waits for a timeout to
// run out sets that one itself.
#pragma once

#include <QSettings>

#include <chrono>

#include "app/DesktopTimingSettings.h"
#include "app/DesktopTimings.h"

namespace apptest {

inline tavlen::DesktopTimings patientDesktopTimings() {
    using tavlen::DesktopTimings;
    DesktopTimings timings;
    for (std::chrono::milliseconds DesktopTimings::*timeout :
         {&DesktopTimings::copyTimeout, &DesktopTimings::clipboardAnswerTimeout,
          &DesktopTimings::pasteReadTimeout, &DesktopTimings::activationTimeout,
          &DesktopTimings::modifierReleaseTimeout, &DesktopTimings::clipboardHandOverTimeout,
          &DesktopTimings::accessibilityTimeout})
        timings.*timeout = std::chrono::seconds(10);
    return timings;
}

// The same but for one wait of the test's own choosing: one it waits to run out, say.
inline tavlen::DesktopTimings patientDesktopTimingsBut(
    std::chrono::milliseconds tavlen::DesktopTimings::*wait, std::chrono::milliseconds value) {
    tavlen::DesktopTimings timings = patientDesktopTimings();
    timings.*wait = value;
    return timings;
}

// Sets them in the settings of a program the test starts.
inline void writePatientDesktopTimings(QSettings& settings) {
    const tavlen::DesktopTimings timings = patientDesktopTimings();
    for (const tavlen::DesktopTimingSetting& setting : tavlen::desktopTimingSettings())
        settings.setValue(QString::fromLatin1(setting.key), qlonglong((timings.*setting.field).count()));
}

}  // namespace apptest
