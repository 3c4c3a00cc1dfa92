/*
 * Turns the report structures into protobuf fields, returning the size of each. One piece of code
 * serves for measuring and writing: pack_message runs a body with a null file for its length, then
 * again with the real file. A body must therefore pass on the file it is handed, not the outer
 * one, and add up every field it packs. The input must not change between the passes, or the
 * length already written would not match the body.
 */
#include "crashreporter/report/report_sections.h"

#include "crashreporter/report/report_fields.h"

namespace klcrash::report {
namespace {

using namespace fields;

// Same value as KLCrashReportProcessorInfo::TypeEncodingMach on the reading side; the two must
// stay equal.
constexpr uint32_t kTypeEncodingMach = 1;

// Shared by machine info and images. It takes 64-bit values, so the caller decides how a 32-bit
// type is widened.
size_t pack_processor(klcrash_async_file* file, uint32_t id, uint64_t type, uint64_t subtype) {
    return pack_message(file, id, [&](klcrash_async_file* out) {
        return pack_enum(out, 1, kTypeEncodingMach) + pack_u64(out, 2, type) + pack_u64(out, 3, subtype);
    });
}

size_t encode_report_info(klcrash_async_file* file, const klcrash_report_fixed_sections& f) {
    // The identifier goes out as its 16 raw bytes, with the length taken from the array itself.
    return pack_bool(file, 1, f.user_requested) + pack_bytes(file, 2, {sizeof(f.report_uuid), f.report_uuid});
}

size_t encode_system_info(klcrash_async_file* file, const klcrash_report_fixed_sections& f) {
    // The build is field 5 although it stands beside the version. Protobuf identifies fields by
    // number, not position, so the numbers must stay as they are.
    return pack_enum(file, 1, f.operating_system) + pack_bytes(file, 2, f.os_version) +
           pack_bytes(file, 5, f.os_build) + pack_enum(file, 3, f.architecture) +
           pack_i64(file, 4, f.timestamp);
}

size_t encode_machine_info(klcrash_async_file* file, const klcrash_report_fixed_sections& f) {
    size_t size = 0;
    // Skipping the field lets a reader see the model as absent instead of empty.
    if (f.machine_model.length != 0)
        size += pack_bytes(file, 1, f.machine_model);
    // CPU type and subtype are signed 32-bit values, widened with their sign.
    size += pack_processor(file, 2, static_cast<uint64_t>(static_cast<int64_t>(f.cpu_type)),
                           static_cast<uint64_t>(static_cast<int64_t>(f.cpu_subtype)));
    return size + pack_u32(file, 3, f.processor_count) + pack_u32(file, 4, f.logical_processor_count);
}

size_t encode_application_info(klcrash_async_file* file, const klcrash_report_fixed_sections& f) {
    return pack_bytes(file, 1, f.application_identifier) + pack_bytes(file, 2, f.application_version) +
           pack_bytes(file, 3, f.application_marketing_version);
}

size_t encode_process_info(klcrash_async_file* file, const klcrash_report_fixed_sections& f) {
    return pack_bytes(file, 1, f.process_name) + pack_u32(file, 2, f.process_id) +
           pack_bytes(file, 3, f.process_path) + pack_bytes(file, 4, f.parent_process_name) +
           pack_u32(file, 5, f.parent_process_id) + pack_bool(file, 6, f.native) +
           pack_u64(file, 7, f.start_time);
}

template <typename Encode>
size_t pack_section(klcrash_async_file* file, uint32_t id, const klcrash_report_fixed_sections& fixed,
                    Encode encode) {
    // Binds the sections to the one-argument form that pack_message calls for both its passes.
    return pack_message(file, id, [&](klcrash_async_file* out) { return encode(out, fixed); });
}

}  // namespace

size_t pack_fixed_sections(klcrash_async_file* file, const klcrash_report_fixed_sections& fixed) {
    // Each section carries its own tag and length, so the sum is the exact room the required part
    // takes when file is null.
    return pack_section(file, kReportInfo, fixed, encode_report_info) +
           pack_section(file, kSystemInfo, fixed, encode_system_info) +
           pack_section(file, kMachineInfo, fixed, encode_machine_info) +
           pack_section(file, kApplicationInfo, fixed, encode_application_info) +
           pack_section(file, kProcessInfo, fixed, encode_process_info);
}

size_t pack_signal(klcrash_async_file* file, const klcrash_report_signal& signal) {
    // Nested messages are measured again at their own level. When writing, the Mach exception body
    // runs three times: in the signal's dry run, in its own dry run and for real.
    return pack_message(file, kSignal, [&](klcrash_async_file* out) {
        size_t size = pack_bytes(out, 1, signal.name) + pack_bytes(out, 2, signal.code) +
                      pack_u64(out, 3, signal.address);
        if (signal.has_mach_exception) {
            size += pack_message(out, 4, [&](klcrash_async_file* mach_out) {
                size_t mach_size = pack_u64(mach_out, 1, signal.mach_exception_type);
                // Each code is a separate entry of repeated field 2, written in array order. With
                // a count of 0 the loop never reads the pointer, and the message holds just the
                // type.
                for (size_t i = 0; i < signal.mach_exception_code_count; ++i)
                    mach_size += pack_u64(mach_out, 2, signal.mach_exception_codes[i]);
                return mach_size;
            });
        }
        if (signal.crash_info_message.length != 0)
            size += pack_bytes(out, 5, signal.crash_info_message);
        return size;
    });
}

size_t pack_image(klcrash_async_file* file, const klcrash_report_image& image) {
    return pack_message(file, kBinaryImages, [&](klcrash_async_file* out) {
        size_t size = pack_u64(out, 2, image.size) + pack_u64(out, 1, image.base_address) +
                      pack_bytes(out, 3, image.name);
        // Both tests are needed: a null pointer with a length would be read, and a length of 0
        // would leave an empty identifier in the report.
        if (image.uuid != nullptr && image.uuid_length != 0)
            size += pack_bytes(out, 4, {image.uuid_length, image.uuid});
        // The image's unsigned 32-bit values widen with zeros here, unlike the signed ones in
        // machine info.
        return size + pack_processor(out, 5, image.cpu_type, image.cpu_subtype);
    });
}

size_t pack_frame(klcrash_async_file* file, uint32_t id, const klcrash_report_frame& frame) {
    return pack_message(file, id, [&](klcrash_async_file* out) {
        // The address is written for every frame. Without a symbol the frame ends here, and
        // frame.symbol is not read, so it may be left unset.
        size_t size = pack_u64(out, 3, frame.pc);
        if (frame.has_symbol) {
            size += pack_message(out, 6, [&](klcrash_async_file* symbol_out) {
                return pack_bytes(symbol_out, 1, frame.symbol.name) +
                       pack_u64(symbol_out, 2, frame.symbol.start_address);
            });
        }
        return size;
    });
}

size_t pack_register(klcrash_async_file* file, uint32_t id, const klcrash_report_register& value) {
    // The caller picks the field number, so the body knows nothing of the message around it.
    return pack_message(file, id, [&](klcrash_async_file* out) {
        return pack_bytes(out, 1, value.name) + pack_u64(out, 2, value.value);
    });
}

}  // namespace klcrash::report
