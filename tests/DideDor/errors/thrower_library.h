// A shared library that fails the way application code does, for the error-tracking tests.
#pragma once

#include <exception>
#include <functional>

namespace thrower {

// Throws std::runtime_error around std::logic_error around std::system_error (ENOENT) with
// std::throw_with_nested, catches the outermost and hands it to report while the library's
// frames are still on the stack.
void failWithNestedChain(const std::function<void(const std::exception_ptr&)>& report);

// Throws a std::system_error (EACCES) and hands it to report from the catch block.
void failWithSystemError(const std::function<void(const std::exception_ptr&)>& report);

}  // namespace thrower
