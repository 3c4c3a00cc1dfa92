// The desktop timings a settings file sets: what it names replaces the default, what it does not
// name or cannot be a wait keeps it.
#include "app/DesktopTimingSettings.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using tavlen::DesktopTimings;

// Values of several types are stored through one QSettings, read through a second, const one on
// the same path, and turned into timings that are checked field by field. The temporary folder
// keeps the user's own settings out of it and is removed at the end.
TEST(DesktopTimingSettings, ValuesInTheFileReplaceTheDefaultsAndOthersAreIgnored) {
    QTemporaryDir folder;
    QSettings settings(folder.filePath(QStringLiteral("Tavlen Text.conf")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("desktopTimings/copyTimeout"), 5000);
    settings.setValue(QStringLiteral("desktopTimings/pasteReadTimeout"), QStringLiteral("12000"));
    settings.setValue(QStringLiteral("desktopTimings/activationTimeout"), -1);
    settings.setValue(QStringLiteral("desktopTimings/accessibilityTimeout"), QStringLiteral("soon"));
    // A positive number, but with a fraction: the default is expected, not 2 ms or 3 ms from
    // rounding.
    settings.setValue(QStringLiteral("desktopTimings/modifierReleaseTimeout"), 2.5);
    settings.sync();
    const QSettings written(settings.fileName(), QSettings::IniFormat);

    const DesktopTimings timings = tavlen::desktopTimingsFrom(written);
    const DesktopTimings defaults;
    // Plain numbers count as milliseconds, so 5000 gives 5000ms. This shows a replacement only
    // while the default differs from the stored value.
    EXPECT_EQ(timings.copyTimeout, 5000ms);
    EXPECT_EQ(timings.pasteReadTimeout, 12000ms);
    EXPECT_EQ(timings.activationTimeout, defaults.activationTimeout) << "not a wait";
    EXPECT_EQ(timings.accessibilityTimeout, defaults.accessibilityTimeout) << "not a number";
    EXPECT_EQ(timings.modifierReleaseTimeout, defaults.modifierReleaseTimeout) << "not whole milliseconds";
    EXPECT_EQ(timings.pasteRestoreDelay, defaults.pasteRestoreDelay) << "not in the file";
}

}  // namespace
