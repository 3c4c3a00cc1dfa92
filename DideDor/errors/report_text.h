// Texts that come from outside the SDK (exception messages, type names) made fit for a report.
#pragma once

#include <string>
#include <string_view>

namespace didedor {

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD, so that an
// exception message in another encoding still reaches the report instead of failing its
// serialisation.
std::string repairedUtf8(std::string_view text);

// The readable C++ name of a mangled type or symbol name; the input itself when it does not
// demangle.
std::string demangledName(const char* mangled);

}  // namespace didedor
