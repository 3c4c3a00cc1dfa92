// The writer's crash-time half. Async-signal-safe: no allocation, no locks; everything it needs
// lives on its stack or in the writer context prepared beforehand.

#include "crashreporter/image/elf_crash_info.h"
#include "crashreporter/memory/task_memory.h"
#include "crashreporter/platform/process_stat.h"
#include "crashreporter/platform/thread_suspend.h"
#include "crashreporter/platform/utf8_prefix.h"
#include "crashreporter/report/frame_sources.h"
#include "crashreporter/report/log_writer.h"
#include "crashreporter/report/report_models.h"
#include "crashreporter/signals/signal_names.h"

#include <unistd.h>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

namespace {

// The budget for stopping the other threads (platform/thread_stop_wait.h).
constexpr long kSuspendTimeoutMs = 250;
// No thread has this id.
constexpr pid_t kNoThread = 0;
// Both the buffer in klcrash_log_writer_write and the limit passed to the abort message reader use
// this size, so the two cannot drift apart.
constexpr size_t kCrashInfoSize = 1025;
// The report's architecture field predates the processor records that say it better.
constexpr uint32_t kArchitectureUnknown = 6;

// Borrows the string's bytes, so the string must not change while the result is in use.
klcrash_writer_bytes text_of(const std::string& text) {
    return {text.size(), text.data()};
}

// The text must be non-null and terminated; name_or_number tests for null before it calls this.
klcrash_writer_bytes text_of(const char* text) {
    size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return {length, text};
}

// The texts are views into the writer, whose strings must stay unchanged until the encoder is done
// with them. The process facts filled in here are those of the process that prepared the writer,
// so use_forked_process_facts has to run afterwards to replace them in a forked child.
void fill_fixed_sections(const klcrash_log_writer* writer, klcrash_report_fixed_sections* fixed) {
    *fixed = {};
    fixed->user_requested = writer->user_requested;
    for (size_t i = 0; i < sizeof fixed->report_uuid; ++i)
        fixed->report_uuid[i] = writer->report_uuid[i];
    fixed->operating_system = KLCrashReportSystemInfo::Linux;
    fixed->architecture = kArchitectureUnknown;
    fixed->os_version = text_of(writer->os_version);
    fixed->os_build = text_of(writer->os_build);
    const time_t now = time(nullptr);
    // time reports failure as -1, which is recorded as 0.
    fixed->timestamp = now == static_cast<time_t>(-1) ? 0 : now;
    fixed->machine_model = text_of(writer->machine_model);
    fixed->cpu_type = writer->cpu_type;
    fixed->cpu_subtype = writer->cpu_subtype;
    fixed->processor_count = writer->processor_count;
    fixed->logical_processor_count = writer->logical_processor_count;
    fixed->application_identifier = text_of(writer->application_identifier);
    fixed->application_version = text_of(writer->application_version);
    fixed->application_marketing_version = text_of(writer->application_marketing_version);
    fixed->process_name = text_of(writer->process_name);
    fixed->process_id = writer->process_id;
    fixed->process_path = text_of(writer->process_path);
    fixed->parent_process_name = text_of(writer->parent_process_name);
    fixed->parent_process_id = writer->parent_process_id;
    fixed->native = writer->native;
    fixed->start_time = writer->start_time;
}

// What a process forked after the writer was prepared reads about itself at crash time.
struct ForkedProcessFacts {
    // The process names in the fixed sections may point into these two records, so they must live
    // as long as the sections are used.
    klcrash_process_stat self;
    klcrash_process_stat parent;
};

klcrash_writer_bytes command_of(const klcrash_process_stat& stat) {
    // The kernel limits a command name by bytes and may cut a multi-byte character in two, so the
    // length comes from the UTF-8 prefix and not directly from command_length. The bytes are
    // borrowed from stat.
    return {klcrash_utf8_prefix_length(reinterpret_cast<const uint8_t*>(stat.command), stat.command_length),
            stat.command};
}

// The writer's process facts describe the process it was prepared in; a forked child is another
// process with its own id, start and parent (the child keeps its parent's command name unless it
// changed it).
void use_forked_process_facts(const klcrash_log_writer* writer, ForkedProcessFacts* facts,
                              klcrash_report_fixed_sections* fixed) {
    const auto pid = static_cast<uint32_t>(getpid());
    // In the process that prepared the writer its facts still hold, and nothing has to be read.
    if (pid == writer->process_id)
        return;
    fixed->process_id = pid;
    fixed->parent_process_id = static_cast<uint32_t>(getppid());
    // The stored start time belongs to another process, so it is dropped before the read is tried.
    // If the read fails, the report carries 0 for the start, the parent id from getppid and the
    // writer's process name.
    fixed->start_time = 0;
    if (klcrash_process_stat_read(static_cast<pid_t>(pid), &facts->self)) {
        fixed->process_name = command_of(facts->self);
        fixed->parent_process_id = static_cast<uint32_t>(facts->self.parent_process_id);
        fixed->start_time = facts->self.start_seconds;
    }
    // Say the writer was prepared in process 100. In its child 200 the parent is 100, whose name
    // the writer already holds. In 300, forked by 200, the parent's name is read from the record
    // of 200. If that cannot be read the name is emptied, because the stored one names the parent
    // of 100.
    if (fixed->parent_process_id == writer->process_id)
        fixed->parent_process_name = text_of(writer->process_name);
    else if (klcrash_process_stat_read(static_cast<pid_t>(fixed->parent_process_id), &facts->parent))
        fixed->parent_process_name = command_of(facts->parent);
    else
        fixed->parent_process_name = {};
}

// Whether the image keeps an abort message (the C library does); length is 0 when none is set.
bool abort_message_of(const klcrash_async_image* image, char* buffer, size_t* length) {
    // Null is accepted so that the result of an address lookup can be passed straight in. The
    // format is tested before image->elf is used, and an image of another format counts as keeping
    // no message.
    return image != nullptr && image->format == KLCRASH_ASYNC_IMAGE_ELF &&
           klcrash_async_elf_abort_message(&image->elf, buffer, kCrashInfoSize, length) == KLCRASH_ESUCCESS;
}

// The C library's last message before an abort, looked for first in the image that holds the
// fault address, then in the C library's own (the one that holds abort), then in list order up
// to the first image that keeps one, set or not: the search by name reads whole symbol tables,
// and the other images have nothing to find. Empty when none is set.
size_t find_crash_info(klcrash_async_image_list* images, uint64_t fault_address, char* buffer) {
    size_t length = 0;
    // An address of zero is skipped, so a null dereference goes straight on to the image that
    // holds abort. A match with length 0 also ends the search: that image has a place for the
    // message, but none was set.
    for (const uint64_t likely : {fault_address, reinterpret_cast<uint64_t>(&std::abort)}) {
        if (likely != 0 && abort_message_of(klcrash_async_image_list_image_containing_address(images, likely),
                                            buffer, &length))
            return length;
    }
    for (klcrash_async_image* image = klcrash_async_image_list_next(images, nullptr); image != nullptr;
         image = klcrash_async_image_list_next(images, image)) {
        if (abort_message_of(image, buffer, &length))
            return length;
    }
    return 0;
}

// Room for the number texts that fill_signal may point the signal at, so it must outlive the
// signal. There are two buffers because the signal and its code can both lack a name in one
// report, and a shared buffer would lose the first text.
struct SignalTexts {
    char name_number[klcrash_async_signal_number_text_size];
    char code_number[klcrash_async_signal_number_text_size];
};

// A symbolic name, or "#" and the number when there is none.
klcrash_writer_bytes name_or_number(const char* name, int number,
                                    char (&buffer)[klcrash_async_signal_number_text_size]) {
    if (name != nullptr)
        return text_of(name);
    // The result points into buffer, not to a copy.
    return {static_cast<size_t>(klcrash_async_signal_number_text(number, buffer)), buffer};
}

// The exception codes and the crash message are borrowed too, so the caller's arrays must stay in
// place until the signal has been encoded.
void fill_signal(const klcrash_log_signal_info* info, klcrash_writer_bytes crash_info, SignalTexts* texts,
                 klcrash_report_signal* signal) {
    *signal = {};
    signal->name = name_or_number(klcrash_async_signal_signame(info->signo), info->signo, texts->name_number);
    signal->code =
        name_or_number(klcrash_async_signal_sigcode(info->signo, info->code), info->code, texts->code_number);
    signal->address = info->address;
    signal->has_mach_exception = info->has_mach_exception;
    signal->mach_exception_type = info->mach_exception_type;
    signal->mach_exception_codes = info->mach_exception_codes;
    signal->mach_exception_code_count = info->mach_exception_code_count;
    signal->crash_info_message = crash_info;
}

void write_images(klcrash_report_encoder* encoder, klcrash_async_image_list* images) {
    // One buffer serves all images and is refilled on each turn, so an entry's uuid pointer holds
    // good only for that entry's encoder call.
    uint8_t uuid[klcrash_async_elf_build_id_max];
    for (klcrash_async_image* image = klcrash_async_image_list_next(images, nullptr); image != nullptr;
         image = klcrash_async_image_list_next(images, image)) {
        klcrash_report_image entry{};
        entry.base_address = klcrash_async_image_header_address(image);
        entry.size = klcrash_async_image_text_size(image);
        entry.name = text_of(klcrash_async_image_name(image));
        entry.uuid_length = klcrash_async_image_uuid(image, uuid);
        // An image without an id gets a null pointer, so the bytes left from the image before it
        // are not taken for its own.
        entry.uuid = entry.uuid_length > 0 ? uuid : nullptr;
        entry.cpu_type = static_cast<uint32_t>(klcrash_async_image_cpu_type(image));
        entry.cpu_subtype = static_cast<uint32_t>(klcrash_async_image_cpu_subtype(image));
        klcrash_report_encoder_image(encoder, &entry);
    }
}

void write_exception(klcrash_report_encoder* encoder, const klcrash_log_writer* writer,
                     klcrash_frame_context* context) {
    if (!writer->has_exception)
        return;
    const klcrash_log_writer_exception& exception = writer->exception;
    // The frame source keeps a pointer to this local and to the writer's address array, so it must
    // not be used after this function returns.
    klcrash_address_frame_source addresses;
    const klcrash_report_frame_source frames = klcrash_address_frame_source_init(
        &addresses, context, exception.return_addresses.data(), exception.return_addresses.size());
    klcrash_report_encoder_exception(encoder, text_of(exception.name), text_of(exception.reason), &frames);
}

void write_custom_data(klcrash_report_encoder* encoder, klcrash_log_writer* writer) {
    // Counted before the pointer is loaded: in the opposite order
    // klcrash_log_writer_set_custom_data could see no readers and free the buffer between the two
    // steps.
    writer->custom_data_readers.fetch_add(1);
    const klcrash_log_writer_custom_data* data = writer->custom_data.load();
    if (data != nullptr)
        klcrash_report_encoder_custom_data(encoder, {data->bytes.size(), data->bytes.data()});
    // The count drops only after the encoder call has returned, since the buffer may be freed from
    // here on. It drops when there was no data too, or the setter would wait forever.
    writer->custom_data_readers.fetch_sub(1);
}

// One thread; state null writes it without registers or frames. Registers go with the crashed
// thread only.
void write_thread(klcrash_report_encoder* encoder, klcrash_frame_context* context, bool crashed,
                  const klcrash_async_thread_state* state) {
    if (state == nullptr) {
        klcrash_report_encoder_thread(encoder, crashed, nullptr, 0, nullptr);
        return;
    }
    // Left uninitialised; only the first register_count entries are filled and passed on, which is
    // none for a thread that did not crash.
    klcrash_report_register registers[klcrash_async_thread_state_max_regs];
    const uint32_t register_count = crashed ? klcrash_async_thread_state_reg_count(state) : 0;
    for (uint32_t n = 0; n < register_count; ++n) {
        registers[n].name = text_of(klcrash_async_thread_state_reg_name(state, n));
        // A register the state does not have is still listed, with the value 0, so the list keeps
        // its length and order.
        registers[n].value =
            klcrash_async_thread_state_has_reg(state, n) ? klcrash_async_thread_state_get_reg(state, n) : 0;
    }
    klcrash_cursor_frame_source cursor;
    const klcrash_report_frame_source frames = klcrash_cursor_frame_source_init(&cursor, context, state);
    klcrash_report_encoder_thread(encoder, crashed, registers, register_count, &frames);
}

// The crashed thread first, whatever the listing gave; then every other listed thread in the
// order /proc lists them.
// The crashed thread's registers: given, the calling thread's own, or read from the stopped thread.
const klcrash_async_thread_state* crashed_thread_state(pid_t crashed_thread,
                                                       const klcrash_async_thread_state* given,
                                                       const klcrash_thread_list* threads,
                                                       const klcrash_async_thread_state* current_state) {
    if (given != nullptr)
        return given;
    // The calling thread is running, not stopped, so its own entry in the list is not consulted.
    // When current_state is null the thread is written without registers.
    if (crashed_thread == klcrash_async_current_thread())
        return current_state;
    // The list may be null, and a listed thread may have no state. In both cases the result is
    // null, and write_thread then writes the crashed thread without registers or frames.
    for (uint32_t i = 0; threads != nullptr && i < threads->count; ++i) {
        if (threads->threads[i].tid == crashed_thread && threads->threads[i].has_state)
            return &threads->threads[i].state;
    }
    return nullptr;
}

void write_threads(klcrash_report_encoder* encoder, klcrash_frame_context* context, pid_t crashed_thread,
                   const klcrash_async_thread_state* crashed_state, const klcrash_thread_list* threads,
                   const klcrash_async_thread_state* current_state) {
    const pid_t self = klcrash_async_current_thread();
    write_thread(encoder, context, true,
                 crashed_thread_state(crashed_thread, crashed_state, threads, current_state));
    // Without a list the report still has its crashed thread, written above.
    if (threads == nullptr)
        return;
    // With threads 10, 11 and 12 listed, 11 crashed and 12 calling, the report holds 11, 10, 12.
    // If current_state is null, 12 is left out and the report holds 11, 10. A calling thread that
    // crashed is caught by the first test and not written twice.
    for (uint32_t i = 0; i < threads->count; ++i) {
        const klcrash_listed_thread& thread = threads->threads[i];
        if (thread.tid == crashed_thread)
            continue;
        if (thread.tid == self) {
            if (current_state != nullptr)
                write_thread(encoder, context, false, current_state);
            continue;
        }
        write_thread(encoder, context, false, thread.has_state ? &thread.state : nullptr);
    }
}

}  // namespace

void klcrash_log_writer_stop_threads(klcrash_log_writer* writer, pid_t crashed_thread,
                                     const klcrash_async_thread_state* crashed_state) {
    // A list already held means the threads are stopped, so the call that klcrash_log_writer_write
    // makes adds nothing after an earlier one. If the suspend gave null, the next call tries
    // again. With no registers given, no crashed thread is exempted, so that it is stopped and its
    // registers can be read from the list.
    if (writer->stopped_threads == nullptr)
        writer->stopped_threads =
            klcrash_threads_suspend(crashed_state != nullptr ? crashed_thread : kNoThread, kSuspendTimeoutMs);
}

// Gathers the signal and the fixed sections on the stack, begins the report with them, then adds
// images, exception, custom data and threads in that order. Each part borrows its bytes from this
// frame, the writer or the caller, so nothing they point to may change before the encoder is
// finished.
klcrash_error_t klcrash_log_writer_write(klcrash_log_writer* writer, pid_t crashed_thread,
                                         const klcrash_async_thread_state* crashed_state,
                                         klcrash_async_image_list* image_list, klcrash_async_file* file,
                                         const klcrash_log_signal_info* signal_info,
                                         const klcrash_async_thread_state* current_state) {
    klcrash_log_writer_stop_threads(writer, crashed_thread, crashed_state);
    const klcrash_thread_list* threads = writer->stopped_threads;
    // The mark has to cover the search for the crash message, the image list and every symbol
    // lookup for a frame, so it is taken back only after the threads are written.
    klcrash_async_image_list_set_reading(image_list, true);

    // signal points into this buffer and into signal_texts, and fixed may point into forked, so
    // all three are declared at this level and not inside a helper.
    char crash_info[kCrashInfoSize];
    const size_t crash_info_length = find_crash_info(image_list, signal_info->address, crash_info);
    SignalTexts signal_texts;
    klcrash_report_signal signal;
    fill_signal(signal_info, {crash_info_length, crash_info}, &signal_texts, &signal);
    klcrash_report_fixed_sections fixed;
    fill_fixed_sections(writer, &fixed);
    ForkedProcessFacts forked;
    use_forked_process_facts(writer, &forked, &fixed);

    klcrash_async_symbol_cache cache;
    // Shared by the frames of the exception and of all threads in this write, and freed below
    // whether or not the report could be begun.
    klcrash_async_symbol_cache_init(&cache);
    // What an earlier write kept may belong to images unloaded since.
    if (writer->frame_cache != nullptr)
        klcrash_frame_source_cache_clear(writer->frame_cache);
    klcrash_frame_context frame_context{
        klcrash_async_task_self(), image_list, writer->symbol_strategy, &cache, writer->frame_cache, {}};

    klcrash_report_encoder encoder;
    klcrash_report_encoder_init(&encoder, file, klcrash_report_default_thread_reserve);
    // A failed begin skips the sections but not the steps after them: the cache is still freed,
    // the image list's mark removed and, for a live report, the threads released.
    const bool begun = klcrash_report_encoder_begin(&encoder, &fixed, &signal);
    if (begun) {
        write_images(&encoder, image_list);
        write_exception(&encoder, writer, &frame_context);
        write_custom_data(&encoder, writer);
        write_threads(&encoder, &frame_context, crashed_thread, crashed_state, threads, current_state);
    }
    klcrash_async_file_flush(file);

    klcrash_async_symbol_cache_free(&cache);
    klcrash_async_image_list_set_reading(image_list, false);
    // Has to come after the last use of threads, which points to the list given up here.
    if (writer->user_requested)
        klcrash_log_writer_release_threads(writer);
    return begun ? KLCRASH_ESUCCESS : KLCRASH_ENOMEM;
}

void klcrash_log_writer_release_threads(klcrash_log_writer* writer) {
    klcrash_threads_resume(writer->stopped_threads);
    // Cleared so that the next stop suspends the threads afresh; a pointer left here would make it
    // take running threads for stopped ones.
    writer->stopped_threads = nullptr;
}
