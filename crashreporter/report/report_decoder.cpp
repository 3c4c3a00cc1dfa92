/*
 * Turns the bytes of a crash report into a Sections value that owns its data. decodeReport checks
 * the header, unpacks the protobuf message under a heap cap, and hands the result to
 * extractSections, which runs one extractor per section and copies the fields out. Extractors
 * report bad input by calling fail, whose exception travels up to decodeReport and becomes the
 * caller's message and an empty result. The unpacked message is freed when decodeReport leaves, on
 * success as well as on failure, so no pointer into it may end up in a section.
 */
#include "crashreporter/report/report_decoder.h"

#include "crashreporter/image/mach_cpu.h"
#include "crashreporter/report/bounded_allocator.h"
#include "crashreporter/report/report_format.h"

#include "klcrash_report.pb-c.h"

#include <cstring>
#include <memory>

namespace klcrash::report {
namespace {

using Report = Klcrash__CrashReport;
using Frame = Klcrash__CrashReport__Thread__StackFrame;

constexpr uint64_t kCpuSubtypeArm64E = 2;
// Keeps the low 36 bits, bits 0 to 35: 0x8012345100004000 becomes 0x100004000.
constexpr uint64_t kArm64EPointerMask = 0xFFFFFFFFF;

// Thrown by fail and caught by decodeReport. It does not derive from std::exception, so a handler
// for that type placed in between would not intercept it.
struct DecodeFailure {
    std::string message;
};

// Being noreturn, it lets callers dereference a pointer right after their null check and lets a
// non-void function end in it without returning a value.
[[noreturn]] void fail(std::string message) {
    throw DecodeFailure{std::move(message)};
}

// The unpacker stores whatever number the file holds in an enum field, which need not be one of
// the enum's values; read it as the integer it is.
template <typename Enum>
int32_t rawEnum(const Enum& field) {
    // The copy below moves exactly four bytes, so an enum of another size must not compile.
    static_assert(sizeof(Enum) == sizeof(int32_t));
    int32_t value;
    std::memcpy(&value, &field, sizeof(value));
    return value;
}

// Null means the field is absent; an empty string is still a present value.
std::optional<std::string> optionalText(const char* text) {
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// Rejects null alone. An empty string passes, so callers cannot assume the text has characters in
// it.
std::string requiredText(const char* text, const char* missingMessage) {
    if (text == nullptr)
        fail(missingMessage);
    return text;
}

// Returns an optional, though it always holds a date, so that extractSystemInfo can pair it with
// nullopt in one conditional expression.
std::optional<KLCrashDate> dateFromSeconds(int64_t seconds) {
    return KLCrashDate(std::chrono::seconds(seconds));
}

KLCrashReportProcessorInfo extractProcessor(const Klcrash__CrashReport__Processor* processor) {
    if (processor == nullptr)
        fail("Crash report is missing processor info section");
    return {rawEnum(processor->encoding), processor->type, processor->subtype};
}

// For places where a processor may be left out: null gives an empty optional here instead of
// failing the whole report.
std::optional<KLCrashReportProcessorInfo> optionalProcessor(
    const Klcrash__CrashReport__Processor* processor) {
    if (processor == nullptr)
        return std::nullopt;
    return extractProcessor(processor);
}

KLCrashReportMachineInfo extractMachineInfo(const Klcrash__CrashReport__MachineInfo* info) {
    if (info == nullptr)
        fail("Crash report is missing Machine Information section");
    // A machine section without a processor is accepted; extractSystemInfo then derives one from
    // the architecture.
    return {optionalText(info->model), optionalProcessor(info->processor), info->processor_count,
            info->logical_processor_count};
}

// The processor a report without machine info implies through its architecture.
KLCrashReportProcessorInfo processorForArchitecture(int32_t architecture) {
    // All entries carry the Mach encoding, so each pair is a CPU type and subtype. The two ARM
    // entries share type 12 and differ in subtype, 6 against 9; the 64-bit entries are the 32-bit
    // type plus 0x1000000, so 7 becomes 0x1000007 and 18 becomes 0x1000012.
    constexpr int32_t mach = KLCrashReportProcessorInfo::TypeEncodingMach;
    switch (architecture) {
        case KLCRASH__ARCHITECTURE__X86_32:
            return {mach, 7, 3};
        case KLCRASH__ARCHITECTURE__X86_64:
            return {mach, 0x1000007, 3};
        case KLCRASH__ARCHITECTURE__ARMV6:
            return {mach, 12, 6};
        case KLCRASH__ARCHITECTURE__PPC:
            return {mach, 18, 0};
        case KLCRASH__ARCHITECTURE__PPC64:
            return {mach, 0x1000012, 0};
        case KLCRASH__ARCHITECTURE__ARMV7:
            return {mach, 12, 9};
        // Reached for any number the file holds that has no case above, since rawEnum passes
        // values through unchecked.
        default:
            fail("Crash report has an unknown architecture");
    }
}

// The processor passed in comes from the machine section and wins over the architecture. The
// fallback is evaluated only when it is empty, so an unknown architecture fails a report without a
// machine processor but is stored as is in one that has it.
KLCrashReportSystemInfo extractSystemInfo(const Klcrash__CrashReport__SystemInfo* info,
                                          const std::optional<KLCrashReportProcessorInfo>& processor) {
    if (info == nullptr)
        fail("Crash report is missing System Information section");
    std::string version =
        requiredText(info->os_version, "Crash report is missing System Information OS version field");
    const auto architecture = rawEnum(info->architecture);
    // A timestamp of 0 counts as not recorded and leaves the date empty.
    return {rawEnum(info->operating_system),
            std::move(version),
            optionalText(info->os_build),
            architecture,
            processor ? *processor : processorForArchitecture(architecture),
            info->timestamp != 0 ? dateFromSeconds(info->timestamp) : std::nullopt};
}

KLCrashReportApplicationInfo extractApplicationInfo(const Klcrash__CrashReport__ApplicationInfo* info) {
    if (info == nullptr)
        fail("Crash report is missing Application Information section");
    return {requiredText(info->identifier,
                         "Crash report is missing Application Information app identifier field"),
            requiredText(info->version, "Crash report is missing Application Information app version field"),
            optionalText(info->marketing_version)};
}

KLCrashReportProcessInfo extractProcessInfo(const Klcrash__CrashReport__ProcessInfo* info) {
    if (info == nullptr)
        fail("Crash report is missing Process Information section");
    std::optional<KLCrashDate> startTime;
    // Presence is decided by the flag and not by the value, so a stored start time of 0 still
    // yields a date, unlike the system timestamp.
    if (info->has_start_time)
        startTime = dateFromSeconds(static_cast<int64_t>(info->start_time));
    return {optionalText(info->process_name),
            info->process_id,
            optionalText(info->process_path),
            startTime,
            optionalText(info->parent_process_name),
            info->parent_process_id,
            info->native != 0};
}

KLCrashReportSignalInfo extractSignalInfo(const Klcrash__CrashReport__Signal* signal) {
    if (signal == nullptr)
        fail("Crash report is missing Signal Information section");
    return {requiredText(signal->name, "Crash report is missing signal name field"),
            requiredText(signal->code, "Crash report is missing signal code field"), signal->address,
            optionalText(signal->crash_info_message)};
}

KLCrashReportMachExceptionInfo extractMachException(
    const Klcrash__CrashReport__Signal__MachException* exception) {
    if (exception == nullptr)
        fail("Crash report is missing Mach Exception Information section");
    // Checked before the codes are copied; a count equal to the maximum is accepted, and zero
    // codes give an empty vector.
    if (exception->n_codes > kMaxMachExceptionCodes)
        fail("Crash report includes too many Mach Exception codes");
    return {exception->type, std::vector<uint64_t>(exception->codes, exception->codes + exception->n_codes)};
}

// Decides once per report whether return addresses need masking, then converts backtraces for both
// the threads and the exception, so the two are treated alike.
class FrameExtractor {
public:
    explicit FrameExtractor(const Report* report) {
        // Masking needs a processor recorded in the machine section. Without one the addresses
        // stay as stored, because the processor derived from the architecture is not consulted
        // here.
        const Klcrash__CrashReport__MachineInfo* machine = report->machine_info;
        // Pointer authentication bits sit above bit 35 of return addresses on that processor.
        maskPointers_ = machine != nullptr && machine->processor != nullptr &&
                        machine->processor->type == mach::kCpuTypeArm64 &&
                        machine->processor->subtype == kCpuSubtypeArm64E;
    }

    std::vector<KLCrashReportStackFrameInfo> frames(Frame* const* frames, std::size_t count) const {
        // Tested before reserve, so an oversized count fails without allocating. An empty
        // backtrace is valid and returns an empty vector.
        if (count > kMaxFrames)
            fail("Crash report has more than " + std::to_string(kMaxFrames) + " frames in one backtrace");
        std::vector<KLCrashReportStackFrameInfo> result;
        result.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            result.push_back(frame(frames[i]));
        return result;
    }

private:
    KLCrashReportStackFrameInfo frame(const Frame* frame) const {
        if (frame == nullptr)
            fail("Crash report is missing stack frame information");
        std::optional<KLCrashReportSymbolInfo> symbol;
        // A frame may lack a symbol, but a symbol that is present must have a name or the whole
        // report fails. A missing end address is passed on as 0.
        if (frame->symbol != nullptr) {
            const Klcrash__CrashReport__Symbol* stored = frame->symbol;
            symbol.emplace(requiredText(stored->name, "Crash report is missing symbol information"),
                           stored->start_address, stored->has_end_address ? stored->end_address : 0);
        }
        // Masking applies to the frame's pc alone; symbol addresses are copied as stored.
        return {maskPointers_ ? frame->pc & kArm64EPointerMask : frame->pc, std::move(symbol)};
    }

    bool maskPointers_ = false;
};

// Requires at least one thread and keeps the stored order. A thread without registers or frames is
// accepted, which matters because the encoder drops both when the report runs out of room.
std::vector<KLCrashReportThreadInfo> extractThreads(const Report* report, const FrameExtractor& frames) {
    if (report->n_threads == 0)
        fail("Crash report is missing thread state information");
    std::vector<KLCrashReportThreadInfo> threads;
    threads.reserve(report->n_threads);
    for (std::size_t i = 0; i < report->n_threads; ++i) {
        const Klcrash__CrashReport__Thread* thread = report->threads[i];
        if (thread->n_registers > kMaxRegisters)
            fail("Crash report has more than " + std::to_string(kMaxRegisters) + " registers in one thread");
        std::vector<KLCrashReportRegisterInfo> registers;
        registers.reserve(thread->n_registers);
        for (std::size_t r = 0; r < thread->n_registers; ++r) {
            const Klcrash__CrashReport__Thread__RegisterValue* value = thread->registers[r];
            registers.emplace_back(requiredText(value->name, "Missing register name in register value"),
                                   value->value);
        }
        threads.emplace_back(thread->thread_number, frames.frames(thread->frames, thread->n_frames),
                             thread->crashed != 0, std::move(registers));
    }
    return threads;
}

std::vector<KLCrashReportBinaryImageInfo> extractImages(const Report* report) {
    if (report->n_binary_images == 0)
        fail("Crash report is missing binary image information");
    std::vector<KLCrashReportBinaryImageInfo> images;
    images.reserve(report->n_binary_images);
    for (std::size_t i = 0; i < report->n_binary_images; ++i) {
        const Klcrash__CrashReport__BinaryImage* image = report->binary_images[i];
        std::string name = requiredText(image->name, "Missing image name in image record");
        std::optional<std::vector<uint8_t>> uuid;
        // Only an upper bound applies, so shorter identifiers are kept at their own length; the
        // report UUID, by contrast, must match its size exactly.
        if (image->has_uuid && image->uuid.len > kMaxImageIdBytes)
            fail("Crash report has an image identifier longer than " + std::to_string(kMaxImageIdBytes) +
                 " bytes");
        // A present but zero-length identifier is treated as absent, so an engaged optional here
        // always holds at least one byte.
        if (image->has_uuid && image->uuid.len != 0)
            uuid.emplace(image->uuid.data, image->uuid.data + image->uuid.len);
        images.emplace_back(optionalProcessor(image->code_type), image->base_address, image->size,
                            std::move(name), std::move(uuid));
    }
    return images;
}

KLCrashReportExceptionInfo extractException(const Klcrash__CrashReport__Exception* exception,
                                            const FrameExtractor& frames) {
    if (exception == nullptr)
        fail("Crash report is missing Exception Information section");
    std::string name = requiredText(exception->name, "Crash report is missing exception name field");
    std::string reason = requiredText(exception->reason, "Crash report is missing exception reason field");
    // An exception without a backtrace is valid and is built from its name and reason alone.
    if (exception->n_frames == 0)
        return {std::move(name), std::move(reason)};
    return {std::move(name), std::move(reason), frames.frames(exception->frames, exception->n_frames)};
}

std::optional<KLCrashReport::UUID> extractReportUUID(const Klcrash__CrashReport__ReportInfo* info) {
    if (info == nullptr || !info->has_uuid)
        return std::nullopt;
    KLCrashReport::UUID uuid;
    // The copy below reads uuid.size() bytes, so the stored length has to match first; a shorter
    // value would be read past its end. A missing UUID is no error, but one of the wrong length
    // fails the report.
    if (info->uuid.len != uuid.size())
        fail("Report UUID value is not a standard 16 bytes");
    std::memcpy(uuid.data(), info->uuid.data, uuid.size());
    return uuid;
}

// Sections are extracted in a fixed order, so when several are bad the message names the first one
// met. Machine, process, Mach exception, exception and custom data may be absent; system,
// application, signal, threads and images may not.
KLCrashReport::Sections extractSections(const Report* report) {
    std::optional<KLCrashReport::UUID> uuid = extractReportUUID(report->report_info);
    std::optional<KLCrashReportMachineInfo> machine;
    if (report->machine_info != nullptr)
        machine = extractMachineInfo(report->machine_info);
    // Needs the machine section extracted beforehand, because its processor takes precedence over
    // the architecture.
    KLCrashReportSystemInfo system =
        extractSystemInfo(report->system_info, machine ? machine->processorInfo() : std::nullopt);
    KLCrashReportApplicationInfo application = extractApplicationInfo(report->application_info);
    std::optional<KLCrashReportProcessInfo> process;
    if (report->process_info != nullptr)
        process = extractProcessInfo(report->process_info);
    // Must run before the Mach exception test below, which dereferences report->signal without a
    // check of its own; a null signal has already failed here.
    KLCrashReportSignalInfo signal = extractSignalInfo(report->signal);
    std::optional<KLCrashReportMachExceptionInfo> machException;
    if (report->signal->mach_exception != nullptr)
        machException = extractMachException(report->signal->mach_exception);
    const FrameExtractor frames(report);
    std::vector<KLCrashReportThreadInfo> threads = extractThreads(report, frames);
    std::vector<KLCrashReportBinaryImageInfo> images = extractImages(report);
    std::optional<KLCrashReportExceptionInfo> exception;
    if (report->exception != nullptr)
        exception = extractException(report->exception, frames);
    std::optional<std::vector<uint8_t>> customData;
    // Present but empty custom data yields an engaged optional with an empty vector, which keeps
    // it distinct from no custom data.
    if (report->has_custom_data)
        customData.emplace(report->custom_data.data, report->custom_data.data + report->custom_data.len);
    return {uuid,
            std::move(system),
            std::move(machine),
            std::move(application),
            std::move(process),
            std::move(signal),
            std::move(machException),
            std::move(threads),
            std::move(images),
            std::move(exception),
            std::move(customData)};
}

void checkHeader(std::span<const uint8_t> data) {
    // Comes first because the checks below read the magic and the version byte after it. A buffer
    // holding just the header is rejected too, so the message size computed later is at least 1
    // and the subtraction cannot wrap.
    if (data.size() <= kHeaderSize)
        fail("Could not decode truncated crash log");
    if (std::memcmp(data.data(), kMagic, sizeof(kMagic)) != 0)
        fail("Could not decode invalid crash log header");
    if (data[sizeof(kMagic)] != kFormatVersion)
        fail("Could not decode unsupported crash report version: " + std::to_string(data[sizeof(kMagic)]));
}

}  // namespace

// The message string is written only on failure, so it must point to a valid string, and on
// success it keeps its former content.
std::optional<KLCrashReport::Sections> decodeReport(std::span<const uint8_t> data, DecodeLimits limits,
                                                    std::string* message) {
    try {
        checkHeader(data);
        const std::size_t messageSize = data.size() - kHeaderSize;
        // Shared by the size cap and the unpack failure, so the two look the same to the caller.
        // The size it names leaves out the header.
        const std::string undecodable =
            "Could not decode crash report with size of " + std::to_string(messageSize) + " bytes.";
        // The cap covers the whole buffer, header included, and a buffer of exactly that size is
        // allowed.
        if (data.size() > limits.maxReportBytes)
            fail(undecodable);
        // Declared before the report pointer so that it is destroyed after it: freeing the message
        // goes back through this same allocator.
        BoundedAllocator allocator(limits.maxHeapBytes);
        auto freeReport = [&allocator](Report* report) {
            klcrash__crash_report__free_unpacked(report, allocator.protobufAllocator());
        };
        std::unique_ptr<Report, decltype(freeReport)> report(
            klcrash__crash_report__unpack(allocator.protobufAllocator(), messageSize,
                                          data.data() + kHeaderSize),
            freeReport);
        // The unpacker returns null for malformed bytes and also when an allocation is refused, so
        // reaching the heap cap ends here.
        if (!report)
            fail(undecodable);
        // The sections are built before the report pointer releases the message, which is why the
        // extractors copy strings and byte arrays.
        return extractSections(report.get());
    } catch (const DecodeFailure& failure) {
        *message = failure.message;
        return std::nullopt;
    }
}

}  // namespace klcrash::report
