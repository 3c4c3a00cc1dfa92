#include "crashreporter/report/report_encoder.h"

#include "crashreporter/report/report_fields.h"
#include "crashreporter/report/report_format.h"
#include "crashreporter/report/report_sections.h"

namespace {

using namespace klcrash::report;
using namespace klcrash::report::fields;

// Field numbers inside a thread and an exception.
constexpr uint32_t kThreadFrames = 2;
constexpr uint32_t kThreadRegisters = 4;
constexpr uint32_t kExceptionFrames = 3;

/// Bytes the report may still take: up to the file's limit, and never past what the reader
/// accepts.
uint64_t remaining(const klcrash_report_encoder* encoder) {
    const uint64_t file_limit = encoder->file->limit_bytes;
    const uint64_t limit = file_limit != 0 && file_limit < kMaxReportBytes ? file_limit : kMaxReportBytes;
    return limit > encoder->written ? limit - encoder->written : 0;
}

size_t thread_head(klcrash_async_file* file, uint32_t number, bool crashed) {
    return pack_u32(file, 1, number) + pack_bool(file, 3, crashed);
}

/// The smallest thread entry: its number and crashed flag, nothing else.
size_t bare_thread_size(uint32_t number) {
    return message_size(kThreads, thread_head(nullptr, number, true));
}

/// What is left for a piece written before the threads, less the room kept for the first one.
uint64_t room_before_threads(const klcrash_report_encoder* encoder, uint64_t thread_reserve) {
    const uint64_t left = remaining(encoder);
    const uint64_t reserve = encoder->threads_written == 0 ? thread_reserve : 0;
    return left > reserve ? left - reserve : 0;
}

/// Images name the code every frame points into, and the reader needs at least one, so they
/// keep back only a bare thread; the exception and custom data keep back the full reserve.
uint64_t room_for_image(const klcrash_report_encoder* encoder) {
    return room_before_threads(encoder, bare_thread_size(0));
}

uint64_t room_for_optional(const klcrash_report_encoder* encoder) {
    return room_before_threads(encoder, encoder->thread_reserve);
}

struct FrameCut {
    size_t count;
    size_t body;  // bytes of the message body with those frames
};

/// How many leading frames fit after `body` bytes so that the message `message_id` stays within
/// room, up to the per-backtrace maximum.
FrameCut frames_that_fit(uint32_t message_id, uint32_t frame_id, size_t body,
                         const klcrash_report_frame_source* frames, uint64_t room) {
    FrameCut cut{0, body};
    if (frames == nullptr)
        return cut;
    frames->restart(frames->context);
    klcrash_report_frame frame{};
    while (cut.count < kMaxFrames && frames->next(frames->context, &frame)) {
        const size_t grown = cut.body + pack_frame(nullptr, frame_id, frame);
        if (message_size(message_id, grown) > room)
            break;
        cut.body = grown;
        ++cut.count;
    }
    return cut;
}

void write_frames(klcrash_async_file* file, uint32_t frame_id, const klcrash_report_frame_source* frames,
                  size_t count) {
    if (count == 0)
        return;
    frames->restart(frames->context);
    klcrash_report_frame frame{};
    for (size_t i = 0; i < count && frames->next(frames->context, &frame); ++i)
        pack_frame(file, frame_id, frame);
}

}  // namespace

void klcrash_report_encoder_init(klcrash_report_encoder* encoder, klcrash_async_file* file,
                                 uint64_t thread_reserve) {
    encoder->file = file;
    const uint64_t bare = bare_thread_size(0);
    encoder->thread_reserve = thread_reserve > bare ? thread_reserve : bare;
    encoder->written = 0;
    encoder->threads_written = 0;
}

bool klcrash_report_encoder_begin(klcrash_report_encoder* encoder, const klcrash_report_fixed_sections* fixed,
                                  const klcrash_report_signal* signal) {
    const size_t size = kHeaderSize + pack_fixed_sections(nullptr, *fixed) + pack_signal(nullptr, *signal);
    if (size + bare_thread_size(0) > remaining(encoder))
        return false;
    uint8_t header[kHeaderSize];
    for (size_t i = 0; i < sizeof(kMagic); ++i)
        header[i] = static_cast<uint8_t>(kMagic[i]);
    header[sizeof(kMagic)] = kFormatVersion;
    klcrash_async_file_write(encoder->file, header, sizeof(header));
    pack_fixed_sections(encoder->file, *fixed);
    pack_signal(encoder->file, *signal);
    encoder->written += size;
    return true;
}

bool klcrash_report_encoder_image(klcrash_report_encoder* encoder, const klcrash_report_image* image) {
    const size_t size = pack_image(nullptr, *image);
    if (size > room_for_image(encoder))
        return false;
    encoder->written += pack_image(encoder->file, *image);
    return true;
}

bool klcrash_report_encoder_custom_data(klcrash_report_encoder* encoder, klcrash_writer_bytes data) {
    const size_t size = pack_bytes(nullptr, kCustomData, data);
    if (size > room_for_optional(encoder))
        return false;
    encoder->written += pack_bytes(encoder->file, kCustomData, data);
    return true;
}

bool klcrash_report_encoder_exception(klcrash_report_encoder* encoder, klcrash_writer_bytes name,
                                      klcrash_writer_bytes reason,
                                      const klcrash_report_frame_source* frames) {
    const uint64_t room = room_for_optional(encoder);
    const size_t head = pack_bytes(nullptr, 1, name) + pack_bytes(nullptr, 2, reason);
    if (message_size(kException, head) > room)
        return false;
    const FrameCut cut = frames_that_fit(kException, kExceptionFrames, head, frames, room);
    klcrash_async_file* file = encoder->file;
    pack_message_header(file, kException, cut.body);
    pack_bytes(file, 1, name);
    pack_bytes(file, 2, reason);
    write_frames(file, kExceptionFrames, frames, cut.count);
    encoder->written += message_size(kException, cut.body);
    return true;
}

bool klcrash_report_encoder_thread(klcrash_report_encoder* encoder, bool crashed,
                                   const klcrash_report_register* registers, size_t register_count,
                                   const klcrash_report_frame_source* frames) {
    const uint64_t room = remaining(encoder);
    const uint32_t number = encoder->threads_written;
    const size_t head = thread_head(nullptr, number, crashed);
    if (message_size(kThreads, head) > room)
        return false;
    if (registers == nullptr)
        register_count = 0;
    if (register_count > kMaxRegisters)
        register_count = kMaxRegisters;
    size_t registers_size = 0;
    for (size_t i = 0; i < register_count; ++i)
        registers_size += pack_register(nullptr, kThreadRegisters, registers[i]);
    // Registers go before frames on the wire, so they are dropped only when they alone do not fit.
    if (message_size(kThreads, head + registers_size) > room) {
        register_count = 0;
        registers_size = 0;
    }
    const FrameCut cut = frames_that_fit(kThreads, kThreadFrames, head + registers_size, frames, room);

    klcrash_async_file* file = encoder->file;
    pack_message_header(file, kThreads, cut.body);
    thread_head(file, number, crashed);
    for (size_t i = 0; i < register_count; ++i)
        pack_register(file, kThreadRegisters, registers[i]);
    write_frames(file, kThreadFrames, frames, cut.count);
    encoder->written += message_size(kThreads, cut.body);
    ++encoder->threads_written;
    return true;
}
