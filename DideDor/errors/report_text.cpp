/*
 * Makes foreign text fit for a report by replacing bytes that are not UTF-8 and turning mangled
 * C++ names into readable ones.
 */
#include "DideDor/errors/report_text.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "DideDor/core/utilities.h"

namespace didedor {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace

std::string repairedUtf8(std::string_view text) {
    std::string repaired;
    repaired.reserve(text.size());
    while (!text.empty()) {
        const size_t length = validUtf8SequenceLength(text);
        if (length == 0) {
            repaired += kReplacementCharacter;
            // Dropping a single byte keeps the loop moving and lets the next byte start a valid
            // sequence; each rejected byte gets its own replacement character.
            text.remove_prefix(1);
        } else {
            repaired += text.substr(0, length);
            text.remove_prefix(length);
        }
    }
    return repaired;
}

std::string demangledName(const char* mangled) {
    if (mangled == nullptr) {
        return {};
    }
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, so std::free must release it.
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(mangled);
}

}  // namespace didedor
