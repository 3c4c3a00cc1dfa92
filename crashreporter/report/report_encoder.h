#pragma once

#include "crashreporter/memory/async_file.h"
#include "crashreporter/report/writer_pack.h"

#include <cstddef>
#include <cstdint>

// Writes a crash report piece by piece, straight into an async file, for crash time: nothing is
// allocated and nothing is built in memory. Every submessage is measured by a dry run of its
// encoder and then written for real. Texts are (length, bytes) pairs; a zero length with a
// null pointer is the empty text.
//
// Call order: klcrash_report_encoder_begin (header, the fixed sections and the signal), then any
// of images, exception and custom data, then the threads one by one. The required sections come
// first, so a report that runs into the file's byte limit still decodes: each later piece is
// measured against what is left and is left out (an image, the exception, custom data, a whole
// thread) or shortened (trailing frames, then a thread's registers) when it would not fit. Until
// the first thread is written, room for it is kept back, so no report ends without threads.

struct klcrash_report_symbol {
    klcrash_writer_bytes name;
    uint64_t start_address;
};

struct klcrash_report_frame {
    uint64_t pc;
    bool has_symbol;
    klcrash_report_symbol symbol;
};

/// One backtrace, frame by frame. The encoder walks a source twice (to measure, then to write),
/// restarting it before each walk, so a restarted source must yield the same frames again. A
/// frame's texts need to stay valid only until the next call.
struct klcrash_report_frame_source {
    void* context;
    void (*restart)(void* context);
    bool (*next)(void* context, klcrash_report_frame* frame);  // false after the last frame
};

struct klcrash_report_register {
    klcrash_writer_bytes name;
    uint64_t value;
};

struct klcrash_report_image {
    uint64_t base_address;
    uint64_t size;
    klcrash_writer_bytes name;
    const uint8_t* uuid;  // the image's identifier (an ELF build id, a Mach-O UUID), or null
    uint32_t uuid_length;
    uint32_t cpu_type;
    uint32_t cpu_subtype;
};

// Report info, system, machine, application and process info: what the reporter gathers when it
// is enabled.
struct klcrash_report_fixed_sections {
    // Report info
    bool user_requested;
    uint8_t report_uuid[16];
    // System info
    uint32_t operating_system;
    uint32_t architecture;
    klcrash_writer_bytes os_version;
    klcrash_writer_bytes os_build;
    int64_t timestamp;
    // Machine info
    klcrash_writer_bytes machine_model;  // written only when not empty
    int32_t cpu_type;
    int32_t cpu_subtype;
    uint32_t processor_count;
    uint32_t logical_processor_count;
    // Application info
    klcrash_writer_bytes application_identifier;
    klcrash_writer_bytes application_version;
    klcrash_writer_bytes application_marketing_version;
    // Process info
    klcrash_writer_bytes process_name;
    uint32_t process_id;
    klcrash_writer_bytes process_path;
    klcrash_writer_bytes parent_process_name;
    uint32_t parent_process_id;
    bool native;
    uint64_t start_time;
};

struct klcrash_report_signal {
    klcrash_writer_bytes name;
    klcrash_writer_bytes code;
    uint64_t address;
    bool has_mach_exception;
    uint64_t mach_exception_type;
    const uint64_t* mach_exception_codes;
    size_t mach_exception_code_count;
    klcrash_writer_bytes crash_info_message;  // written only when not empty
};

/// Room kept for the first thread by default: its registers and a few dozen frames.
constexpr uint64_t klcrash_report_default_thread_reserve = 4096;

struct klcrash_report_encoder {
    klcrash_async_file* file;
    uint64_t thread_reserve;
    uint64_t written;  // bytes handed to the file so far
    uint32_t threads_written;
};

/// Prepares an encoder over an empty file. Every report it writes keeps to the file's byte limit
/// (0: none) and to the largest report the reader accepts. thread_reserve is the room kept for
/// the first thread while optional pieces are written.
void klcrash_report_encoder_init(klcrash_report_encoder* encoder, klcrash_async_file* file,
                                 uint64_t thread_reserve);

/// Writes the 8-byte header, the fixed sections and the signal. False, with nothing written,
/// when they and a thread without frames do not fit the file's limit.
bool klcrash_report_encoder_begin(klcrash_report_encoder* encoder, const klcrash_report_fixed_sections* fixed,
                                  const klcrash_report_signal* signal);

/// Writes one binary image; false when it does not fit. Images keep back room only for a thread
/// without frames, since the reader needs at least one image.
bool klcrash_report_encoder_image(klcrash_report_encoder* encoder, const klcrash_report_image* image);

/// Writes the uncaught exception with at most 512 frames, fewer when they do not fit; false when
/// even its name and reason do not fit. frames may be null.
bool klcrash_report_encoder_exception(klcrash_report_encoder* encoder, klcrash_writer_bytes name,
                                      klcrash_writer_bytes reason, const klcrash_report_frame_source* frames);

/// Writes the custom data; false when it does not fit.
bool klcrash_report_encoder_custom_data(klcrash_report_encoder* encoder, klcrash_writer_bytes data);

/// Writes the next thread, numbered from 0 among the threads written, with its registers and at
/// most 512 frames. Trailing frames, then the registers, are left out when they do not fit;
/// false when not even the thread's number fits. registers and frames may be null.
bool klcrash_report_encoder_thread(klcrash_report_encoder* encoder, bool crashed,
                                   const klcrash_report_register* registers, size_t register_count,
                                   const klcrash_report_frame_source* frames);
