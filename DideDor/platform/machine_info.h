// The hardware and language facts the event context reports: the firmware's (DMI) vendor and
// product names, the processor architecture, and the user's language.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace didedor {

// A DMI field such as "sys_vendor" or "product_name", trimmed; nothing when the firmware does not
// say (virtual machines without DMI, containers without /sys).
std::optional<std::string> dmiValue(const std::string& field,
                                    const std::filesystem::path& folder = "/sys/class/dmi/id");

// The machine's model: the DMI product name, else the architecture uname reports ("x86_64").
std::string hardwareModel();

// The language part of the locale the user chose (LC_ALL, LC_MESSAGES, then LANG: "de_AT.UTF-8"
// gives "de"); nothing for the C and POSIX locales or when none is set.
std::optional<std::string> currentLanguageCode();
std::optional<std::string> languageCodeOf(std::string_view locale);

}  // namespace didedor
