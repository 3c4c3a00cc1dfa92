/*
 * Maps settings keys to members of DesktopTimings through one table of key and member pointer.
 * Reading starts from the defaults and walks that table, so a timing missing from it cannot be
 * set.
 */
#include "app/DesktopTimingSettings.h"

#include <QLoggingCategory>
#include <QSettings>

namespace tavlen {

namespace {

Q_LOGGING_CATEGORY(lcDesktopTimings, "tavlen.app.timings")

constexpr DesktopTimingSetting desktopTimingKeys[]{
    {"desktopTimings/copyPollInterval", &DesktopTimings::copyPollInterval},
    {"desktopTimings/copyTimeout", &DesktopTimings::copyTimeout},
    {"desktopTimings/clipboardAnswerTimeout", &DesktopTimings::clipboardAnswerTimeout},
    {"desktopTimings/pasteRestoreDelay", &DesktopTimings::pasteRestoreDelay},
    {"desktopTimings/pasteReadTimeout", &DesktopTimings::pasteReadTimeout},
    {"desktopTimings/pasteReadSettle", &DesktopTimings::pasteReadSettle},
    {"desktopTimings/activationTimeout", &DesktopTimings::activationTimeout},
    {"desktopTimings/activationPollInterval", &DesktopTimings::activationPollInterval},
    {"desktopTimings/activationSettleDelay", &DesktopTimings::activationSettleDelay},
    {"desktopTimings/modifierReleaseTimeout", &DesktopTimings::modifierReleaseTimeout},
    {"desktopTimings/modifierPollInterval", &DesktopTimings::modifierPollInterval},
    {"desktopTimings/clipboardHandOverTimeout", &DesktopTimings::clipboardHandOverTimeout},
    {"desktopTimings/accessibilityTimeout", &DesktopTimings::accessibilityTimeout},
};

}  // namespace

// The span views a constant array with static lifetime, so callers may keep it.
std::span<const DesktopTimingSetting> desktopTimingSettings() {
    return desktopTimingKeys;
}

DesktopTimings desktopTimingsFrom(const QSettings& settings) {
    DesktopTimings timings;
    for (const DesktopTimingSetting& setting : desktopTimingSettings()) {
        const QString key = QString::fromLatin1(setting.key);
        // An absent key is the normal case and keeps the default without a warning.
        if (!settings.contains(key))
            continue;
        bool isNumber = false;
        // Going through text makes a stored 1.5 fail to parse instead of being rounded. "600"
        // gives 600 ms and "0" is accepted; "-5" parses but fails the range test, and a number too
        // large for 64 bits fails to parse.
        const qlonglong milliseconds = settings.value(key).toString().toLongLong(&isNumber);
        if (isNumber && milliseconds >= 0)
            timings.*setting.field = std::chrono::milliseconds(milliseconds);
        else
            qCWarning(lcDesktopTimings)
                << "Ignoring" << key << "=" << settings.value(key) << ": not a number of milliseconds";
    }
    return timings;
}

}  // namespace tavlen
