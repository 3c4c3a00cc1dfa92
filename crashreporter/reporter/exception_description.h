#pragma once

#include <exception>
#include <string>

// How a report names a C++ exception: its type and, for a std::exception, its message.
namespace klcrash::reporter {

struct ExceptionDescription {
    std::string name;    // the exception's type, demangled
    std::string reason;  // what() of a std::exception, empty for any other type
};

/// Normal context: the exception is rethrown to be looked at.
ExceptionDescription describe_exception(const std::exception_ptr& exception);

}  // namespace klcrash::reporter
