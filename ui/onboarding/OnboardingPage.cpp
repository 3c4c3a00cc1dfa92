/*
 * Maps a raw number to a setup page, and a page to its title and subtitle. Nothing is stored:
 * translated texts are looked up at each call, in the language installed at that moment.
 */
#include "ui/onboarding/OnboardingPage.h"

#include <QCoreApplication>

namespace tavlen {

std::optional<OnboardingPage> onboardingPageFromRawValue(int rawValue) {
    // Checked while still signed, because -1 cast to size_t would become a huge index. With four
    // pages, 0 to 3 pass and 4 is the first number refused above.
    if (rawValue < 0 || rawValue >= static_cast<int>(allOnboardingPages.size()))
        return std::nullopt;
    return allOnboardingPages[static_cast<size_t>(rawValue)];
}

// Shown verbatim, typographic dashes and apostrophe included. The shortcut page names the default
// shortcut whatever the user configured later.
QString onboardingTitle(OnboardingPage page) {
    switch (page) {
        case OnboardingPage::welcome:
            // A free function has no tr() of its own, so the context is spelled out; translations
            // are found under exactly this string.
            return QCoreApplication::translate("tavlen::OnboardingPage", "Welcome to Tavlen Text");
        case OnboardingPage::accessibility:
            return QCoreApplication::translate("tavlen::OnboardingPage", "Allow Accessibility access.");
        case OnboardingPage::shortcuts:
            return QCoreApplication::translate("tavlen::OnboardingPage",
                                               "Press Ctrl\u2013Alt\u2013R to choose a tone.");
        case OnboardingPage::ready:
            return QStringLiteral("You\u2019re ready to tavlen.");
    }
    // Reached only by a value that is none of the enumerators, which gives an empty title.
    return {};
}

// Follows onboardingTitle: same translation context, and an empty string for a value outside the
// enum.
QString onboardingSubtitle(OnboardingPage page) {
    switch (page) {
        case OnboardingPage::welcome:
            return QCoreApplication::translate("tavlen::OnboardingPage",
                                               "Write better, without stopping to think about wording");
        case OnboardingPage::accessibility:
            return QCoreApplication::translate("tavlen::OnboardingPage",
                                               "Tavlen Text needs it to read and replace your selection.");
        case OnboardingPage::shortcuts:
            return QCoreApplication::translate("tavlen::OnboardingPage",
                                               "You can change this shortcut later in Settings.");
        case OnboardingPage::ready:
            return QCoreApplication::translate(
                "tavlen::OnboardingPage", "Use the tray icon for rewrites, recent history, and Settings.");
    }
    return {};
}

}  // namespace tavlen
