#include "crashreporter/report/report_encoder.h"

#include "crashreporter/report/report_format.h"

namespace {

using klcrash::report::kMaxFrames;

// Field numbers of the report schema (klcrash_report.proto).
namespace field {
enum Report : uint32_t {
    kSystemInfo = 1,
    kApplicationInfo = 2,
    kThreads = 3,
    kBinaryImages = 4,
    kException = 5,
    kSignal = 6,
    kProcessInfo = 7,
    kMachineInfo = 8,
    kReportInfo = 9,
    kCustomData = 10,
};
}  // namespace field

constexpr uint32_t kTypeEncodingMach = 1;

size_t pack_u32(klcrash_async_file* file, uint32_t id, uint32_t value) {
    return klcrash_writer_pack(file, id, KLCRASH_FIELD_UINT32, &value);
}
size_t pack_u64(klcrash_async_file* file, uint32_t id, uint64_t value) {
    return klcrash_writer_pack(file, id, KLCRASH_FIELD_UINT64, &value);
}
size_t pack_i64(klcrash_async_file* file, uint32_t id, int64_t value) {
    return klcrash_writer_pack(file, id, KLCRASH_FIELD_INT64, &value);
}
size_t pack_enum(klcrash_async_file* file, uint32_t id, uint32_t value) {
    return klcrash_writer_pack(file, id, KLCRASH_FIELD_ENUM, &value);
}
size_t pack_bool(klcrash_async_file* file, uint32_t id, bool value) {
    return klcrash_writer_pack(file, id, KLCRASH_FIELD_BOOL, &value);
}
size_t pack_bytes(klcrash_async_file* file, uint32_t id, const klcrash_writer_bytes& value) {
    return klcrash_writer_pack(file, id, KLCRASH_FIELD_BYTES, &value);
}

// Writes a submessage: a dry run of encode gives its size for the field header, then the body
// is encoded for real.
template <typename Encode>
size_t pack_message(klcrash_async_file* file, uint32_t id, const Encode& encode) {
    const auto size = static_cast<uint32_t>(encode(nullptr));
    const size_t header = klcrash_writer_pack(file, id, KLCRASH_FIELD_MESSAGE, &size);
    if (file != nullptr)
        encode(file);
    return header + size;
}

size_t pack_processor(klcrash_async_file* file, uint32_t id, uint64_t type, uint64_t subtype) {
    return pack_message(file, id, [&](klcrash_async_file* out) {
        return pack_enum(out, 1, kTypeEncodingMach) + pack_u64(out, 2, type) + pack_u64(out, 3, subtype);
    });
}

size_t pack_frame(klcrash_async_file* file, uint32_t id, const klcrash_report_frame& frame) {
    return pack_message(file, id, [&](klcrash_async_file* out) {
        size_t size = pack_u64(out, 3, frame.pc);
        if (frame.symbol != nullptr) {
            size += pack_message(out, 6, [&](klcrash_async_file* symbol_out) {
                return pack_bytes(symbol_out, 1, frame.symbol->name) +
                       pack_u64(symbol_out, 2, frame.symbol->start_address);
            });
        }
        return size;
    });
}

size_t pack_frames(klcrash_async_file* file, uint32_t id, const klcrash_report_frame* frames, size_t count) {
    size_t size = 0;
    for (size_t i = 0; i < count && i < kMaxFrames; ++i)
        size += pack_frame(file, id, frames[i]);
    return size;
}

size_t encode_report_info(klcrash_async_file* file, const klcrash_report_contents& c) {
    return pack_bool(file, 1, c.user_requested) + pack_bytes(file, 2, {sizeof(c.report_uuid), c.report_uuid});
}

size_t encode_system_info(klcrash_async_file* file, const klcrash_report_contents& c) {
    return pack_enum(file, 1, c.operating_system) + pack_bytes(file, 2, c.os_version) +
           pack_bytes(file, 5, c.os_build) + pack_enum(file, 3, c.architecture) +
           pack_i64(file, 4, c.timestamp);
}

size_t encode_machine_info(klcrash_async_file* file, const klcrash_report_contents& c) {
    size_t size = 0;
    if (c.machine_model.length != 0)
        size += pack_bytes(file, 1, c.machine_model);
    // CPU type and subtype are signed 32-bit values, widened with their sign.
    size += pack_processor(file, 2, static_cast<uint64_t>(static_cast<int64_t>(c.cpu_type)),
                           static_cast<uint64_t>(static_cast<int64_t>(c.cpu_subtype)));
    return size + pack_u32(file, 3, c.processor_count) + pack_u32(file, 4, c.logical_processor_count);
}

size_t encode_application_info(klcrash_async_file* file, const klcrash_report_contents& c) {
    return pack_bytes(file, 1, c.application_identifier) + pack_bytes(file, 2, c.application_version) +
           pack_bytes(file, 3, c.application_marketing_version);
}

size_t encode_process_info(klcrash_async_file* file, const klcrash_report_contents& c) {
    return pack_bytes(file, 1, c.process_name) + pack_u32(file, 2, c.process_id) +
           pack_bytes(file, 3, c.process_path) + pack_bytes(file, 4, c.parent_process_name) +
           pack_u32(file, 5, c.parent_process_id) + pack_bool(file, 6, c.native) +
           pack_u64(file, 7, c.start_time);
}

size_t encode_thread(klcrash_async_file* file, uint32_t number, const klcrash_report_thread& thread) {
    size_t size = pack_u32(file, 1, number) + pack_bool(file, 3, thread.crashed);
    for (size_t i = 0; i < thread.register_count; ++i) {
        const klcrash_report_register& reg = thread.registers[i];
        size += pack_message(file, 4, [&](klcrash_async_file* out) {
            return pack_bytes(out, 1, reg.name) + pack_u64(out, 2, reg.value);
        });
    }
    return size + pack_frames(file, 2, thread.frames, thread.frame_count);
}

size_t encode_image(klcrash_async_file* file, const klcrash_report_image& image) {
    size_t size = pack_u64(file, 2, image.size) + pack_u64(file, 1, image.base_address) +
                  pack_bytes(file, 3, image.name);
    if (image.uuid != nullptr)
        size += pack_bytes(file, 4, {16, image.uuid});
    return size + pack_processor(file, 5, image.cpu_type, image.cpu_subtype);
}

size_t encode_exception(klcrash_async_file* file, const klcrash_report_contents& c) {
    return pack_bytes(file, 1, c.exception_name) + pack_bytes(file, 2, c.exception_reason) +
           pack_frames(file, 3, c.exception_frames, c.exception_frame_count);
}

size_t encode_signal(klcrash_async_file* file, const klcrash_report_contents& c) {
    size_t size = pack_bytes(file, 1, c.signal_name) + pack_bytes(file, 2, c.signal_code) +
                  pack_u64(file, 3, c.signal_address);
    if (c.has_mach_exception) {
        size += pack_message(file, 4, [&](klcrash_async_file* out) {
            size_t mach_size = pack_u64(out, 1, c.mach_exception_type);
            for (size_t i = 0; i < c.mach_exception_code_count; ++i)
                mach_size += pack_u64(out, 2, c.mach_exception_codes[i]);
            return mach_size;
        });
    }
    if (c.crash_info_message.length != 0)
        size += pack_bytes(file, 5, c.crash_info_message);
    return size;
}

template <typename Encode>
size_t pack_section(klcrash_async_file* file, uint32_t id, const klcrash_report_contents& c, Encode encode) {
    return pack_message(file, id, [&](klcrash_async_file* out) { return encode(out, c); });
}

}  // namespace

size_t klcrash_report_encode(klcrash_async_file* file, const klcrash_report_contents* contents) {
    const klcrash_report_contents& c = *contents;
    uint8_t header[klcrash::report::kHeaderSize];
    for (size_t i = 0; i < sizeof(klcrash::report::kMagic); ++i)
        header[i] = static_cast<uint8_t>(klcrash::report::kMagic[i]);
    header[sizeof(klcrash::report::kMagic)] = klcrash::report::kFormatVersion;
    if (file != nullptr)
        klcrash_async_file_write(file, header, sizeof(header));

    size_t size = sizeof(header);
    size += pack_section(file, field::kReportInfo, c, encode_report_info);
    size += pack_section(file, field::kSystemInfo, c, encode_system_info);
    size += pack_section(file, field::kMachineInfo, c, encode_machine_info);
    size += pack_section(file, field::kApplicationInfo, c, encode_application_info);
    size += pack_section(file, field::kProcessInfo, c, encode_process_info);
    for (size_t i = 0; i < c.thread_count; ++i) {
        size += pack_message(file, field::kThreads, [&](klcrash_async_file* out) {
            return encode_thread(out, static_cast<uint32_t>(i), c.threads[i]);
        });
    }
    for (size_t i = 0; i < c.image_count; ++i)
        size += pack_message(file, field::kBinaryImages,
                             [&](klcrash_async_file* out) { return encode_image(out, c.images[i]); });
    if (c.has_exception)
        size += pack_section(file, field::kException, c, encode_exception);
    size += pack_section(file, field::kSignal, c, encode_signal);
    if (c.has_custom_data)
        size += pack_bytes(file, field::kCustomData, c.custom_data);
    return size;
}
