#pragma once

#include "crashreporter/image/image_list.h"
#include "crashreporter/memory/async_file.h"
#include "crashreporter/thread/thread_state.h"

#include <sys/types.h>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Produces one crash report file. The preparation half (init, set_exception, set_custom_data)
// runs in normal context and gathers what does not change while the process runs. The writing
// half (klcrash_log_writer_write) runs at crash time, inside a signal handler or on the
// exception-server thread: it allocates nothing, takes no locks and writes through the
// incremental encoder straight into the file.

struct klcrash_log_writer_exception {
    std::string name;
    std::string reason;
    std::vector<uint64_t> return_addresses;
};

struct klcrash_thread_list;
struct klcrash_frame_source_cache;

/// Custom data as the writer holds it. Replaced as a whole, never changed in place.
struct klcrash_log_writer_custom_data {
    std::vector<uint8_t> bytes;
};

struct klcrash_log_writer {
    uint32_t symbol_strategy = 0;
    bool user_requested = false;
    uint8_t report_uuid[16] = {};

    std::string os_version;
    std::string os_build;
    std::string machine_model;
    int32_t cpu_type = 0;
    int32_t cpu_subtype = 0;
    uint32_t processor_count = 0;
    uint32_t logical_processor_count = 0;

    std::string application_identifier;
    std::string application_version;
    std::string application_marketing_version;

    std::string process_name;
    uint32_t process_id = 0;
    std::string process_path;
    uint64_t start_time = 0;
    std::string parent_process_name;
    uint32_t parent_process_id = 0;
    bool native = true;

    bool has_exception = false;
    klcrash_log_writer_exception exception;

    // The threads stopped for a report (klcrash_log_writer_stop_threads) or that a crash report
    // left stopped, until klcrash_log_writer_release_threads.
    klcrash_thread_list* stopped_threads = nullptr;

    // What a write works out once per PC and uses again for later frames and threads, made at
    // init so that a write allocates nothing; null (nothing is kept) when it could not be made.
    klcrash_frame_source_cache* frame_cache = nullptr;

    // Swapped whole by set_custom_data. A write announces itself in custom_data_readers before
    // it loads the pointer, and a replaced buffer is freed only once no write is reading.
    std::atomic<klcrash_log_writer_custom_data*> custom_data{nullptr};
    std::atomic<int> custom_data_readers{0};
};

/// Signal facts handed to a write: the signal, and the exception data when the exception server
/// caught the fault.
struct klcrash_log_signal_info {
    int signo;
    int code;
    uint64_t address;
    bool has_mach_exception;
    uint64_t mach_exception_type;
    const uint64_t* mach_exception_codes;
    size_t mach_exception_code_count;
};

/// Fills the writer from this process and host. KLCRASH_EINVAL when the process facts cannot be
/// read; the application facts are filled even then. Normal context.
klcrash_error_t klcrash_log_writer_init(klcrash_log_writer* writer, const char* application_identifier,
                                        const char* application_version, const char* marketing_version,
                                        uint32_t symbol_strategy, bool user_requested);

/// Records the uncaught exception. Recording a second one stops the process.
void klcrash_log_writer_set_exception(klcrash_log_writer* writer, const std::string& name,
                                      const std::string& reason,
                                      const std::vector<uint64_t>& return_addresses);

/// Replaces the custom data (null or empty: none). Safe while handlers may be writing: the old
/// buffer is freed only after every write that could be reading it has finished.
void klcrash_log_writer_set_custom_data(klcrash_log_writer* writer, const uint8_t* data, size_t length);

/// Stops every thread but the calling one for the next write, before the caller opens the file
/// it writes into; a crashed thread whose registers are given (crashed_state) waits elsewhere,
/// on the exception server's reply, and is left alone. Async-signal-safe.
void klcrash_log_writer_stop_threads(klcrash_log_writer* writer, pid_t crashed_thread,
                                     const klcrash_async_thread_state* crashed_state);

/// Writes the whole report into file. The crashed thread comes first; current_state is the
/// calling thread's registers (null: the calling thread is written only when it crashed, and
/// then without registers). crashed_state gives the registers of a crashed thread other than the
/// calling one that waits elsewhere (on the exception server's reply); null: they are read from
/// the stopped thread. Every other thread is stopped while it is read, by this write unless
/// klcrash_log_writer_stop_threads did already; a live report lets them run on afterwards, a
/// crash report leaves them stopped, since no thread may run on after a crash. Process facts
/// that a fork changed (the process id, its names, its start) are read again when the writer was
/// prepared in another process. One write at a time per writer. Async-signal-safe.
klcrash_error_t klcrash_log_writer_write(klcrash_log_writer* writer, pid_t crashed_thread,
                                         const klcrash_async_thread_state* crashed_state,
                                         klcrash_async_image_list* image_list, klcrash_async_file* file,
                                         const klcrash_log_signal_info* signal_info,
                                         const klcrash_async_thread_state* current_state);

/// Lets the threads a crash report left stopped run on, before code that is not ours runs (an
/// earlier handler of an abort, which may wait for them). Async-signal-safe.
void klcrash_log_writer_release_threads(klcrash_log_writer* writer);

/// Releases everything the writer holds. Normal context, with no write running.
void klcrash_log_writer_free(klcrash_log_writer* writer);
