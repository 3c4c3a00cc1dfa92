#include "crashreporter/reporter/exception_description.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace klcrash::reporter {
namespace {

std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// The type of the exception being handled.
std::string current_type_name() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type != nullptr ? demangled(type->name()) : std::string();
}

}  // namespace

ExceptionDescription describe_exception(const std::exception_ptr& exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& thrown) {
        return {current_type_name(), thrown.what()};
    } catch (...) {  // NOLINT: any type may be thrown; only std::exception has a message
        return {current_type_name(), ""};
    }
}

}  // namespace klcrash::reporter
