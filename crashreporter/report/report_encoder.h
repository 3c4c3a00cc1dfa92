#pragma once

#include "crashreporter/memory/async_file.h"
#include "crashreporter/report/writer_pack.h"

#include <cstddef>
#include <cstdint>

// Encodes a whole crash report, header and message, from values gathered beforehand. Runs at
// crash time: every submessage is measured by a dry run of its encoder (null file) and then
// written straight to the file, so nothing is built in memory. Texts are (length, bytes) pairs;
// a zero length with a null pointer is the empty text.

struct klcrash_report_symbol {
    klcrash_writer_bytes name;
    uint64_t start_address;
};

struct klcrash_report_frame {
    uint64_t pc;
    const klcrash_report_symbol* symbol;  // null when the frame has none
};

struct klcrash_report_register {
    klcrash_writer_bytes name;
    uint64_t value;
};

struct klcrash_report_thread {
    bool crashed;
    const klcrash_report_register* registers;
    size_t register_count;
    const klcrash_report_frame* frames;
    size_t frame_count;  // frames past the report's per-thread limit are left out
};

struct klcrash_report_image {
    uint64_t base_address;
    uint64_t size;
    klcrash_writer_bytes name;
    const uint8_t* uuid;  // 16 bytes, or null
    uint32_t cpu_type;
    uint32_t cpu_subtype;
};

struct klcrash_report_contents {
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
    // Threads and images, in the order they are written; threads are numbered from 0.
    const klcrash_report_thread* threads;
    size_t thread_count;
    const klcrash_report_image* images;
    size_t image_count;
    // Uncaught exception
    bool has_exception;
    klcrash_writer_bytes exception_name;
    klcrash_writer_bytes exception_reason;
    const klcrash_report_frame* exception_frames;
    size_t exception_frame_count;
    // Signal
    klcrash_writer_bytes signal_name;
    klcrash_writer_bytes signal_code;
    uint64_t signal_address;
    bool has_mach_exception;
    uint64_t mach_exception_type;
    const uint64_t* mach_exception_codes;
    size_t mach_exception_code_count;
    klcrash_writer_bytes crash_info_message;  // written only when not empty
    // Custom data
    bool has_custom_data;
    klcrash_writer_bytes custom_data;
};

/// Writes the 8-byte header and the message. Returns the number of bytes the report takes,
/// whether or not the file accepted them all.
size_t klcrash_report_encode(klcrash_async_file* file, const klcrash_report_contents* contents);
