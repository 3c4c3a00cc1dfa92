// An uncaught C++ exception ends in std::terminate while the throwing frames are still on the
// stack. Our terminate handler records the exception's type and message in the crash-time
// writer and aborts; the SIGABRT handler then writes the report, whose crashed thread still
// shows where the exception was thrown.

#include "crashreporter/reporter/crash_handler.h"

#include <cxxabi.h>
#include <sched.h>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace klcrash::reporter {
namespace {

// 0: none yet; 1: being recorded; 2: recorded.
std::atomic<int> exception_recorded{0};

std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

void record_current_exception() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr)
        return;
    std::string reason;
    try {
        std::rethrow_exception(std::current_exception());
    } catch (const std::exception& exception) {
        reason = exception.what();
    } catch (...) {  // NOLINT: any type may be thrown; only std::exception has a message
    }
    klcrash_log_writer_set_exception(&handler_context().writer, demangled(type->name()), reason, {});
}

[[noreturn]] void on_terminate() {
    // Two threads may fail at once: the first records its exception, and the others wait until
    // it is recorded, so that no report is written from a half-recorded exception.
    int expected = 0;
    if (exception_recorded.compare_exchange_strong(expected, 1)) {
        record_current_exception();
        exception_recorded.store(2);
    }
    while (exception_recorded.load() != 2)
        sched_yield();
    std::abort();
}

}  // namespace

void install_uncaught_exception_handler() {
    std::set_terminate(on_terminate);
}

}  // namespace klcrash::reporter
