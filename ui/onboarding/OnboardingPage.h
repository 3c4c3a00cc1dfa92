// The four pages of the setup sheet, in the order the user goes through them, and their texts.
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tavlen {

enum class OnboardingPage { welcome = 0, accessibility = 1, shortcuts = 2, ready = 3 };

inline constexpr std::array<OnboardingPage, 4> allOnboardingPages{
    OnboardingPage::welcome, OnboardingPage::accessibility, OnboardingPage::shortcuts, OnboardingPage::ready};

// None outside 0 to 3.
std::optional<OnboardingPage> onboardingPageFromRawValue(int rawValue);

QString onboardingTitle(OnboardingPage page);
QString onboardingSubtitle(OnboardingPage page);

}  // namespace tavlen
