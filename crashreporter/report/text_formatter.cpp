/*
 * Turns a decoded crash report into a plain-text log, section by section, by appending to one
 * growing string. The header and signal come first, then an optional exception with its backtrace,
 * a backtrace for each thread, the crashed thread's registers and the image list. The code type is
 * worked out once at the start and decides how wide addresses are printed in the later sections. A
 * counter of frames without an image is passed through each backtrace and logged only after the
 * text is complete. Conversion to the requested encoding is the last step, so everything before it
 * works on UTF-8.
 */
#include "crashreporter/report/text_formatter.h"

#include "crashreporter/image/mach_cpu.h"
#include "crashreporter/report/text_values.h"

#include <algorithm>
#include <cstdio>

using namespace klcrash::report::text;

namespace {

// A minimum rather than a limit: longer image names are printed whole and push the rest of their
// line to the right.
constexpr size_t kImageColumnWidth = 35;
constexpr int kRegistersPerLine = 4;

// Only an absent value becomes the placeholder; a present but empty string is printed as empty.
std::string textOrMissing(const std::optional<std::string>& text) {
    return text ? *text : kMissing;
}

// Width of a text in UTF-16 code units, which is what the image column is padded to.
size_t utf16Length(const std::string& text) {
    size_t units = 0;
    for (unsigned char byte : text) {
        // Continuation bytes (10xxxxxx) are skipped, so each character is counted at its lead
        // byte. A lead byte of 0xF0 or more starts a four-byte sequence, which needs a surrogate
        // pair in UTF-16. "é" (C3 A9) thus counts 1 and an emoji (F0 ...) counts 2.
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::string padded(const std::string& text, size_t width) {
    const size_t length = utf16Length(text);
    // The comparison has to come before the subtraction: both values are unsigned, so a text
    // longer than the column would otherwise wrap to a huge count of spaces.
    return length >= width ? text : text + std::string(width - length, ' ');
}

// Takes off at most one underscore, so "_main" becomes "main" and "__ZN3foo" becomes "_ZN3foo",
// which keeps the underscore that C++ mangling needs. A name that is just "_" stays, as removing
// it would leave nothing to print.
std::string symbolName(const std::string& name, int32_t operatingSystem) {
    switch (operatingSystem) {
        case KLCrashReportSystemInfo::MacOSX:
        case KLCrashReportSystemInfo::iPhoneOS:
        case KLCrashReportSystemInfo::iPhoneSimulator:
        case KLCrashReportSystemInfo::AppleTVOS:
            // Mach-O symbol tables carry a leading underscore that source names do not have.
            return name.size() >= 2 && name[0] == '_' ? name.substr(1) : name;
        case KLCrashReportSystemInfo::Linux:
            return name;
        // The name is still usable when the system is not known, so it is printed as recorded and
        // only a note goes to stderr.
        default:
            std::fprintf(stderr, "[KLCrashReporter] Symbol \"%s\" prefix rules are unknown for this OS!\n",
                         name.c_str());
            return name;
    }
}

void appendHeader(std::string& text, const KLCrashReport& report, const CodeType& codeType) {
    text += "Incident Identifier: " + (report.uuid() ? uuidString(*report.uuid()) : kMissing) + "\n";
    const auto& machine = report.machineInfo();
    text += "Hardware Model:      " + (machine ? textOrMissing(machine->modelName()) : kMissing) + "\n";

    // The placeholders stand unless process information is present, so the lines below can be
    // written the same way in both cases.
    std::string processName = kMissing, processID = kMissing, processPath = kMissing;
    std::string parentName = kMissing, parentID = kMissing;
    if (const auto& process = report.processInfo()) {
        processName = textOrMissing(process->processName());
        processID = std::to_string(process->processID());
        processPath = textOrMissing(process->processPath());
        parentName = textOrMissing(process->parentProcessName());
        parentID = std::to_string(process->parentProcessID());
    }
    const KLCrashReportApplicationInfo& application = report.applicationInfo();
    // With a marketing version of "2.1" and an application version of "45" the line reads "2.1
    // (45)"; without a marketing version it reads just "45".
    std::string version = application.applicationVersion();
    if (application.applicationMarketingVersion())
        version = *application.applicationMarketingVersion() + " (" + version + ")";
    text += "Process:         " + processName + " [" + processID + "]\n";
    text += "Path:            " + processPath + "\n";
    text += "Identifier:      " + application.applicationIdentifier() + "\n";
    text += "Version:         " + version + "\n";
    text += "Code Type:       " + codeType.name + "\n";
    text += "Parent Process:  " + parentName + " [" + parentID + "]\n";

    const KLCrashReportSystemInfo& system = report.systemInfo();
    text += "\n";
    text +=
        "Date/Time:       " + (system.timestamp() ? dateDescription(*system.timestamp()) : kMissing) + "\n";
    text += "OS Version:      " + operatingSystemName(system.operatingSystem()) + " " +
            system.operatingSystemVersion() + " (" + textOrMissing(system.operatingSystemBuild()) + ")\n";
    text += "Report Version:  104\n\n";
}

void appendSignal(std::string& text, const KLCrashReport& report) {
    const KLCrashReportSignalInfo& signal = report.signalInfo();
    text += "Exception Type:  " + signal.name() + "\n";
    text += "Exception Codes: " + signal.code() +
            format(" at 0x%llx\n", static_cast<unsigned long long>(signal.address()));
    const auto& threads = report.threads();
    // A report without a crashed thread leaves out the "Crashed Thread" line, while the blank line
    // that closes the section is written regardless.
    const auto crashed =
        std::find_if(threads.begin(), threads.end(), [](const auto& t) { return t.crashed(); });
    if (crashed != threads.end())
        text += format("Crashed Thread:  %lld\n", static_cast<long long>(crashed->threadNumber()));
    text += "\n";
}

// Frames whose address lies in no image. A report may hold hundreds of thousands of them, so
// they are logged once for the whole report.
struct FramesWithoutImage {
    size_t count = 0;
    uint64_t first = 0;
};

// Prints nothing for a count of zero. The first address is named and left out of the number of
// others, so a count of 5 reads "and 4 other frames".
void logFramesWithoutImage(const FramesWithoutImage& frames) {
    if (frames.count == 1)
        std::fprintf(stderr, "[KLCrashReporter] Cannot find image for 0x%llx\n",
                     static_cast<unsigned long long>(frames.first));
    else if (frames.count > 1)
        std::fprintf(stderr, "[KLCrashReporter] Cannot find image for 0x%llx and %zu other frames\n",
                     static_cast<unsigned long long>(frames.first), frames.count - 1);
}

// Builds one backtrace line including its newline. The withoutImage pointer is dereferenced
// without a check, so callers must pass a real counter; they also have to log it themselves once
// their last frame is done.
std::string frameLine(const KLCrashReportStackFrameInfo& frame, int64_t frameIndex,
                      const KLCrashReport& report, bool lp64, FramesWithoutImage* withoutImage) {
    const uint64_t pc = frame.instructionPointer();
    const KLCrashReportBinaryImageInfo* image = report.imageForAddress(pc);
    const std::string imageName = image != nullptr ? lastPathComponent(image->imageName()) : kMissing;

    std::string symbol;
    if (const auto& info = frame.symbolInfo()) {
        // The number is the distance from the start of the symbol: a pc of 0x1010 in a symbol that
        // starts at 0x1000 prints as "+ 16".
        symbol =
            format("%s + %lld", symbolName(info->symbolName(), report.systemInfo().operatingSystem()).c_str(),
                   static_cast<long long>(pc - info->startAddress()));
    } else {
        // Without a symbol the image base takes its place: base 0x1000 and pc 0x1234 give "0x1000
        // + 564". With no image either, both numbers are zero and the line ends in "0x0 + 0".
        const uint64_t base = image != nullptr ? image->imageBaseAddress() : 0;
        const uint64_t offset = image != nullptr ? pc - base : 0;
        // The order of the tests matters, because the increment is reached only for a non-zero pc
        // outside the images. The old count is compared with zero, so first keeps the earliest
        // such address.
        if (image == nullptr && pc != 0 && withoutImage->count++ == 0)
            withoutImage->first = pc;
        symbol =
            format("0x%llx + %lld", static_cast<unsigned long long>(base), static_cast<long long>(offset));
    }
    // The index is left-aligned in four columns and the address is zero-filled to 16 or 8 digits,
    // so 0x1234 prints as 0x00001234 in a 32-bit report. The space in front of "0x" keeps the
    // address apart from an image name that fills its column.
    return format("%-4lld", static_cast<long long>(frameIndex)) + padded(imageName, kImageColumnWidth) +
           format(" 0x%0*llx ", lp64 ? 16 : 8, static_cast<unsigned long long>(pc)) + symbol + "\n";
}

void appendFrames(std::string& text, const std::vector<KLCrashReportStackFrameInfo>& frames,
                  const KLCrashReport& report, bool lp64, FramesWithoutImage* withoutImage) {
    for (size_t i = 0; i < frames.size(); ++i)
        text += frameLine(frames[i], static_cast<int64_t>(i), report, lp64, withoutImage);
}

void appendRegisters(std::string& text, const KLCrashReportThreadInfo& thread, const KLCrashReport& report,
                     const CodeType& codeType) {
    text += format("Thread %lld crashed with %s Thread State:\n",
                   static_cast<long long>(thread.threadNumber()), codeType.name.c_str());
    const auto& machine = report.machineInfo();
    // Decided from the machine's processor rather than from codeType. Without machine or processor
    // information, or with an encoding other than Mach, register names are printed as recorded.
    const bool armFamily =
        machine && machine->processorInfo() &&
        machine->processorInfo()->typeEncoding() == KLCrashReportProcessorInfo::TypeEncodingMach &&
        (machine->processorInfo()->type() & klcrash::mach::kCpuTypeFamilyMask) == klcrash::mach::kCpuTypeArm;
    // Both patterns take a 64-bit value; only the minimum number of digits differs.
    const char* pattern = codeType.lp64 ? "%6s: 0x%016llx " : "%6s: 0x%08llx ";
    int column = 0;
    for (const KLCrashReportRegisterInfo& reg : thread.registers()) {
        const std::string name = armFamily && reg.registerName() == "r12" ? "ip" : reg.registerName();
        text += format(pattern, name.c_str(), static_cast<unsigned long long>(reg.registerValue()));
        if (++column == kRegistersPerLine) {
            text += "\n";
            column = 0;
        }
    }
    // Ends a line that is only partly filled. Sixteen registers fill four lines and need nothing
    // more, while seventeen leave one register on a fifth line. An empty register list gets a
    // newline too.
    if (column != 0 || thread.registers().empty())
        text += "\n";
}

void appendImages(std::string& text, const KLCrashReport& report, bool lp64) {
    // Pointers are sorted instead of the images, since the report is const and copying each image
    // would be wasteful.
    std::vector<const KLCrashReportBinaryImageInfo*> images;
    for (const KLCrashReportBinaryImageInfo& image : report.images())
        images.push_back(&image);
    // Sorting brings equal base addresses next to each other, which the duplicate test below
    // relies on. Because the sort is stable, the image listed first in the report is the one
    // printed.
    std::stable_sort(images.begin(), images.end(),
                     [](auto* a, auto* b) { return a->imageBaseAddress() < b->imageBaseAddress(); });
    const std::optional<std::string> processPath =
        report.processInfo() ? report.processInfo()->processPath() : std::nullopt;
    // The field widths include the "0x" prefix and pad with spaces on the left, so 0x100000000
    // gets seven spaces in the 18-column form.
    const char* pattern =
        lp64 ? "%#18llx - %#18llx %s%s %s  <%s> %s\n" : "%#10llx - %#10llx %s%s %s  <%s> %s\n";
    text += "Binary Images:\n";
    uint64_t lastBase = 0;
    for (const KLCrashReportBinaryImageInfo* image : images) {
        const uint64_t base = image->imageBaseAddress();
        if (base == lastBase)
            continue;
        lastBase = base;
        // The end address is inclusive: base 0x1000 with size 0x1000 ends at 0x1fff. A size of
        // zero is handled apart, as subtracting one from it would wrap around.
        const uint64_t end = image->imageSize() == 0 ? base : base + (image->imageSize() - 1);
        // The "+" marks the image whose full path equals the process path. An absent process path
        // equals no image name, so no line is marked then.
        text +=
            format(pattern, static_cast<unsigned long long>(base), static_cast<unsigned long long>(end),
                   image->imageName() == processPath ? "+" : " ",
                   lastPathComponent(image->imageName()).c_str(), architectureName(image->codeType()).c_str(),
                   textOrMissing(image->imageUUID()).c_str(), image->imageName().c_str());
    }
}

std::vector<uint8_t> encode(const std::string& text, KLCrashStringEncoding encoding) {
    if (encoding == KLCrashStringEncoding::UTF8)
        return {text.begin(), text.end()};
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size());
    // ASCII output gives one "?" for each character, not for each byte: the lead byte is replaced
    // and continuation bytes are dropped, so "é" yields a single "?". The result can't be longer
    // than the input, which makes the reservation sufficient.
    for (unsigned char byte : text) {
        if (byte < 0x80)
            bytes.push_back(byte);
        else if ((byte & 0xC0) != 0x80)
            bytes.push_back('?');
    }
    return bytes;
}

}  // namespace

std::vector<uint8_t> KLCrashReportTextFormatter::formatReport(const KLCrashReport& report,
                                                              KLCrashError* /*error*/) const {
    return encode(stringValueForCrashReport(report, textFormat_), stringEncoding_);
}

std::string KLCrashReportTextFormatter::stringValueForCrashReport(const KLCrashReport& report,
                                                                  KLCrashReportTextFormat /*textFormat*/) {
    const CodeType codeType = codeTypeOf(report);
    // Shared by the exception backtrace and the thread backtraces, so that the log line at the end
    // covers the whole report.
    FramesWithoutImage withoutImage;
    std::string text;
    appendHeader(text, report, codeType);
    appendSignal(text, report);

    if (const auto& exception = report.exceptionInfo()) {
        text += "Application Specific Information:\n";
        text += "*** Terminating app due to uncaught exception '" + exception->exceptionName() +
                "', reason: '" + exception->exceptionReason() + "'\n\n";
        if (exception->stackFrames() && !exception->stackFrames()->empty()) {
            text += "Last Exception Backtrace:\n";
            appendFrames(text, *exception->stackFrames(), report, codeType.lp64, &withoutImage);
            text += "\n";
        }
    }

    // Remembered during the loop because the registers are printed after the last backtrace, not
    // beside the crashed thread's own.
    const KLCrashReportThreadInfo* crashedThread = nullptr;
    for (const KLCrashReportThreadInfo& thread : report.threads()) {
        const auto number = static_cast<long long>(thread.threadNumber());
        text +=
            thread.crashed() ? format("Thread %lld Crashed:\n", number) : format("Thread %lld:\n", number);
        appendFrames(text, thread.stackFrames(), report, codeType.lp64, &withoutImage);
        text += "\n";
        if (thread.crashed())
            crashedThread = &thread;
    }
    if (crashedThread != nullptr)
        appendRegisters(text, *crashedThread, report, codeType);

    appendImages(text, report, codeType.lp64);
    logFramesWithoutImage(withoutImage);
    return text;
}

std::string KLCrashReportTextFormatter::formatStackFrame(const KLCrashReportStackFrameInfo& frame,
                                                         int64_t frameIndex, const KLCrashReport& report,
                                                         bool lp64) {
    // A counter of its own, so each call that meets a frame without symbol or image logs a line to
    // stderr. Use stringValueForCrashReport for whole reports to keep that to one.
    FramesWithoutImage withoutImage;
    std::string line = frameLine(frame, frameIndex, report, lp64, &withoutImage);
    logFramesWithoutImage(withoutImage);
    return line;
}
