/*
 * Copies this process's environment without its two sanitizer option variables, then adds both
 * back with the signal settings appended.
 */
#include "tests/crashreporter/support/child_environment.h"

#include <unistd.h>
#include <cstdlib>

namespace klcrash::test {

std::vector<std::string> child_environment() {
    const std::string leave_signals = ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("ASAN_OPTIONS=", 0) != 0 && variable.rfind("TSAN_OPTIONS=", 0) != 0)
            environment.push_back(variable);
    }
    for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* options = std::getenv(name);
        // The extra settings go last because the sanitizers let a later option override an earlier
        // one; options already set by the caller are kept in front.
        environment.push_back(std::string(name) + "=" + (options != nullptr ? options : "") + leave_signals);
    }
    return environment;
}

}  // namespace klcrash::test
