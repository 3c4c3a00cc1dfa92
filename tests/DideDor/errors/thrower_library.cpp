/*
 * Builds its exceptions by real throws and calls report inside the catch block, where
 * std::current_exception still returns the caught one.
 */
#include "thrower_library.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace thrower {
namespace {

[[noreturn]] __attribute__((noinline)) void openMissingFile() {
    throw std::system_error(ENOENT, std::generic_category(), "open settings.json");
}

[[noreturn]] __attribute__((noinline)) void loadSettings() {
    try {
        openMissingFile();
    } catch (...) {
        // throw_with_nested stores the exception being handled inside the new one, so it has to
        // run within this handler; elsewhere the link would hold a null pointer.
        std::throw_with_nested(std::logic_error("settings could not be loaded"));
    }
}

}  // namespace

__attribute__((noinline)) void failWithNestedChain(
    const std::function<void(const std::exception_ptr&)>& report) {
    try {
        try {
            loadSettings();
        } catch (...) {
            std::throw_with_nested(std::runtime_error("sync failed"));
        }
    } catch (...) {
        // The exception_ptr shares ownership, so a copy kept by report would outlive this handler.
        report(std::current_exception());
    }
}

__attribute__((noinline)) void failWithSystemError(
    const std::function<void(const std::exception_ptr&)>& report) {
    try {
        throw std::system_error(EACCES, std::system_category(), "write cache");
    } catch (...) {
        report(std::current_exception());
    }
}

}  // namespace thrower
