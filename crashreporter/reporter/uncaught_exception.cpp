// An uncaught C++ exception ends in std::terminate while the throwing frames are still on the
// stack. Our terminate handler records the exception's type and message in the crash-time
// writer, then runs the terminate handler it replaced (the C++ library's prints the exception)
// and aborts; the SIGABRT handler then writes the report, whose crashed thread still shows
// where the exception was thrown.

#include "crashreporter/reporter/crash_handler.h"
#include "crashreporter/reporter/exception_description.h"

#include <sched.h>
#include <atomic>
#include <cstdlib>
#include <exception>

namespace klcrash::reporter {
namespace {

// 0: none yet; 1: being recorded; 2: recorded.
std::atomic<int> exception_recorded{0};
std::terminate_handler previous_terminate_handler = nullptr;

void record_current_exception() {
    const std::exception_ptr exception = std::current_exception();
    if (!exception)
        return;
    const ExceptionDescription description = describe_exception(exception);
    klcrash_log_writer_set_exception(&handler_context().writer, description.name, description.reason, {});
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
    if (previous_terminate_handler != nullptr)
        previous_terminate_handler();
    std::abort();
}

}  // namespace

void install_uncaught_exception_handler() {
    const std::terminate_handler previous = std::set_terminate(on_terminate);
    if (previous != on_terminate)
        previous_terminate_handler = previous;
}

}  // namespace klcrash::reporter
