// A report of the running process on request, written to a scratch file and read back.

#include "crashreporter/memory/async_error.h"
#include "crashreporter/memory/task_memory.h"
#include "crashreporter/platform/loaded_images.h"
#include "crashreporter/platform/thread_suspend.h"
#include "crashreporter/reporter/crash_reporter.h"
#include "crashreporter/reporter/exception_description.h"
#include "crashreporter/reporter/report_file_read.h"
#include "crashreporter/thread/thread_capture.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// SIGTRAP's code for a trace trap.
constexpr int kTrapTrace = 2;

// Carries the arguments of one write through the void* of klcrash_async_thread_state_current. The
// pointers refer to locals of generateLiveReportWithThread, so a job must not outlive that call.
struct LiveWrite {
    klcrash_log_writer* writer;
    pid_t thread;
    klcrash_async_file* file;
    klcrash_log_signal_info signal;
    klcrash_error_t result;
};

// The calling thread's registers go with it as the current state, whichever thread the report
// is about; the writer stops and reads any other.
klcrash_error_t write_with_state(klcrash_async_thread_state* state, void* context) {
    auto* job = static_cast<LiveWrite*>(context);
    job->result = klcrash_log_writer_write(job->writer, job->thread, nullptr, klcrash_loaded_images(),
                                           job->file, &job->signal, state);
    // Also stored in the job, because the caller drops what klcrash_async_thread_state_current
    // returns and looks at job.result.
    return job->result;
}

// The name has to end in six X characters, which mkstemp replaces. An empty TMPDIR counts as
// unset.
std::string scratch_template() {
    const char* directory = std::getenv("TMPDIR");
    return std::string(directory != nullptr && directory[0] != '\0' ? directory : "/tmp") +
           "/live_crash_report.XXXXXX";
}

bool is_thread_of_this_process(pid_t thread) {
    // Signal 0 delivers nothing and just checks that the thread exists; passing our own pid rules
    // out threads of other processes. Zero and negative ids are turned down before the system
    // call.
    return thread > 0 && syscall(SYS_tgkill, getpid(), thread, 0) == 0;
}

}  // namespace

// This and the two wrappers below end in the last overload, where a null exception_ptr means no
// exception is recorded.
std::optional<KLCrashReporter::Bytes> KLCrashReporter::generateLiveReport(KLCrashError* error) const {
    return generateLiveReportWithThread(klcrash_async_current_thread(), nullptr, error);
}

std::optional<KLCrashReporter::Bytes> KLCrashReporter::generateLiveReportWithException(
    const std::exception_ptr& exception, KLCrashError* error) const {
    return generateLiveReportWithThread(klcrash_async_current_thread(), exception, error);
}

std::optional<KLCrashReporter::Bytes> KLCrashReporter::generateLiveReportWithThread(
    pid_t thread, KLCrashError* error) const {
    return generateLiveReportWithThread(thread, nullptr, error);
}

std::optional<KLCrashReporter::Bytes> KLCrashReporter::generateLiveReportWithThread(
    pid_t thread, const std::exception_ptr& exception, KLCrashError* error) const {
    // Checked before the scratch file is created, so this return has nothing to clean up.
    if (!is_thread_of_this_process(thread)) {
        if (error != nullptr)
            *error = {KLCrashReporterErrorDomain, KLCrashReporterErrorOperatingSystem,
                      "Thread " + std::to_string(thread) + " is not a thread of this process", errno};
        return std::nullopt;
    }
    // Not const, since mkstemp writes the final name into it; the read and the unlink below depend
    // on that name.
    std::string path = scratch_template();
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        if (error != nullptr)
            *error = {KLCrashReporterErrorDomain, KLCrashReporterErrorOperatingSystem,
                      "Failed to create temporary path", errno};
        return std::nullopt;
    }
    // Repeated here because a live report can be requested from a reporter that was not enabled.
    klcrash_thread_suspension_prepare();
    // A writer of its own leaves the one in the handler context, which crash reports use,
    // untouched.
    klcrash_log_writer writer;
    klcrash_log_writer_init(&writer, applicationIdentifier_.c_str(), applicationVersion_.c_str(),
                            applicationMarketingVersion_ ? applicationMarketingVersion_->c_str() : nullptr,
                            asyncSymbolicationStrategy(), true);
    if (customData_)
        klcrash_log_writer_set_custom_data(&writer, customData_->data(), customData_->size());
    // describe_exception rethrows what it is given, and a null exception_ptr must not be rethrown.
    if (exception) {
        const klcrash::reporter::ExceptionDescription description =
            klcrash::reporter::describe_exception(exception);
        klcrash_log_writer_set_exception(&writer, description.name, description.reason, {});
    }
    klcrash_async_file file;
    // The configured limit applies to the write, while reading back applies kMaxReportBytes as
    // well, so a report has to fit both.
    klcrash_async_file_init(&file, fd, config_.maxReportBytes());
    // The signal's address is where this function returns to, and the fields after it say that
    // there is no Mach exception. Starting from KLCRASH_EUNKNOWN makes the report fail if the
    // callback does not run.
    LiveWrite job{
        &writer,
        thread,
        &file,
        {SIGTRAP, kTrapTrace, reinterpret_cast<uint64_t>(__builtin_return_address(0)), false, 0, nullptr, 0},
        KLCRASH_EUNKNOWN};
    klcrash_async_thread_state_current(write_with_state, &job);
    // Closed before the file is read back through its path; a failed close counts as a failed
    // write even if the writer succeeded.
    const bool closed = klcrash_async_file_close(&file);
    klcrash_log_writer_free(&writer);

    std::optional<Bytes> bytes;
    if (job.result != KLCRASH_ESUCCESS || !closed) {
        std::fprintf(stderr, "[KLCrashReporter] Write failed with error %s\n",
                     klcrash_async_error_text(job.result));
        if (error != nullptr)
            *error = {KLCrashReporterErrorDomain, KLCrashReporterErrorUnknown,
                      "Failed to write the crash report to disk", 0};
    } else if (Bytes read;
               klcrash::reporter::read_report_file(path, &read) == klcrash::reporter::ReportFileRead::Read) {
        bytes = std::move(read);
    } else if (error != nullptr) {
        *error = {KLCrashReporterErrorDomain, KLCrashReporterErrorUnknown,
                  "Unable to open live crash report for reading", 0};
    }
    // Reached after success and failure alike, so the scratch file is removed either way. If that
    // fails it is logged, and the bytes are still returned.
    if (unlink(path.c_str()) != 0)
        std::fprintf(stderr, "[KLCrashReporter] Failure occured deleting live crash report: %s\n",
                     std::strerror(errno));
    return bytes;
}
