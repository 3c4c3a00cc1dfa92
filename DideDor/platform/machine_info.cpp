/*
 * Reads hardware names from one-line files in the DMI folder and the language from locale
 * variables; a value that cannot be had becomes nothing or, for the model, an empty string.
 */
#include "DideDor/platform/machine_info.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>

namespace didedor {

std::optional<std::string> dmiValue(const std::string& field, const std::filesystem::path& folder) {
    std::ifstream file(folder / field);
    std::string line;
    if (!std::getline(file, line)) {
        return std::nullopt;
    }
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return std::nullopt;
    }
    // Both ends are inclusive, hence the + 1: in " ab " first is 1 and last is 2, giving length 2.
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

std::string hardwareModel() {
    if (auto product = dmiValue("product_name")) {
        return *product;
    }
    utsname names{};
    return ::uname(&names) == 0 ? std::string(names.machine) : std::string();
}

std::optional<std::string> languageCodeOf(std::string_view locale) {
    // "C.UTF-8" is cut to "C" and so counts as no language.
    const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
    if (language.empty() || language == "C" || language == "POSIX") {
        return std::nullopt;
    }
    return std::string(language);
}

std::optional<std::string> currentLanguageCode() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(variable); value != nullptr && value[0] != '\0') {
            // The first non-empty variable decides, even without a language: LC_ALL=C hides
            // LANG=de_AT.
            return languageCodeOf(value);
        }
    }
    return std::nullopt;
}

}  // namespace didedor
