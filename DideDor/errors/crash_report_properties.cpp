/*
 * Translates a crash report into the JSON properties of a fatal exception. The crashed thread is
 * picked first, its frames or the exception's own are converted next, and those frames then decide
 * which binary images are listed. The entry's type and value come from the first source that has
 * something to say: exception, then signal, then Mach exception. For signals, a runtime failure
 * message found in the report can replace the bare signal name. Text copied from the report goes
 * through repairedUtf8 before it enters the JSON.
 */
#include "DideDor/errors/crash_report_properties.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

#include "DideDor/errors/in_app_rules.h"
#include "DideDor/errors/report_text.h"
#include "DideDor/errors/stack_walker.h"
#include "crashreporter/image/image_identity.h"

namespace didedor {
namespace {

// The length test comes first because std::equal reads as many characters from the right side as
// the left side has. The casts matter because tolower is undefined for negative char values.
bool equalIgnoringCase(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Adding to the index, instead of subtracting the part's size from the text's, keeps the unsigned
// arithmetic from wrapping when the part is longer than the text.
size_t indexIgnoringCase(std::string_view text, std::string_view part) {
    for (size_t index = 0; index + part.size() <= text.size(); ++index) {
        if (equalIgnoringCase(text.substr(index, part.size()), part)) {
            return index;
        }
    }
    return std::string_view::npos;
}

// Counts down the end of the candidate match, not its start. The loop stops once fewer characters
// remain than the part has, so a text shorter than the part gives npos at once.
size_t lastIndexIgnoringCase(std::string_view text, std::string_view part) {
    for (size_t end = text.size(); end >= part.size(); --end) {
        if (equalIgnoringCase(text.substr(end - part.size(), part.size()), part)) {
            return end - part.size();
        }
    }
    return std::string_view::npos;
}

bool isDecimal(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The length of the failure kind the text starts with, 0 for none.
size_t failureKindLength(std::string_view text) {
    for (const std::string_view kind : {"Assertion failed", "Fatal error", "Precondition failed"}) {
        if (startsWithIgnoringCase(text, kind)) {
            return kind.size();
        }
    }
    return 0;
}

// Frames recorded with the exception take precedence over the thread's stack; an empty exception
// stack counts as none. The result points into the report, which must outlive its use, and is null
// when neither source exists.
const std::vector<KLCrashReportStackFrameInfo>* sourceFrames(const KLCrashReport& report,
                                                             const KLCrashReportThreadInfo* crashed) {
    if (report.exceptionInfo() && report.exceptionInfo()->stackFrames() &&
        !report.exceptionInfo()->stackFrames()->empty()) {
        return &*report.exceptionInfo()->stackFrames();
    }
    return crashed != nullptr ? &crashed->stackFrames() : nullptr;
}

// Falls back to the first thread when none is flagged as crashed, so the thread id and frames may
// then belong to an unflagged thread. Null means that the report has no threads.
const KLCrashReportThreadInfo* crashedThread(const KLCrashReport& report) {
    const auto& threads = report.threads();
    for (const KLCrashReportThreadInfo& thread : threads) {
        if (thread.crashed()) {
            return &thread;
        }
    }
    return threads.empty() ? nullptr : &threads.front();
}

std::vector<DideDorStackFrame> crashReportStackFrames(const KLCrashReport& report,
                                                      const KLCrashReportThreadInfo* crashed,
                                                      const DideDorErrorTrackingConfig& config) {
    std::vector<DideDorStackFrame> frames;
    const std::vector<KLCrashReportStackFrameInfo>* source = sourceFrames(report, crashed);
    if (source == nullptr) {
        return frames;
    }
    for (const KLCrashReportStackFrameInfo& sourceFrame : *source) {
        DideDorStackFrame frame;
        frame.instructionAddress = strippedReturnAddress(sourceFrame.instructionPointer());
        // A frame outside the known images is kept with its address, but gets no module, package
        // or in-app decision here.
        if (const KLCrashReportBinaryImageInfo* image =
                report.imageForAddress(sourceFrame.instructionPointer())) {
            frame.imageAddress = image->imageBaseAddress();
            const std::string& path = image->imageName();
            // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is
            // kept. For "/usr/lib/libfoo.dylib" the last slash is at 8 and the name starts at 9.
            frame.module = repairedUtf8(path.substr(path.rfind('/') + 1));
            frame.package = frame.module;
            // Only the file name decides here, as the report's paths belong to the crashed run.
            frame.inApp = isInAppFrame(*frame.module, std::nullopt, config);
        }
        if (const auto& symbol = sourceFrame.symbolInfo()) {
            frame.function = repairedUtf8(symbol->symbolName());
            frame.symbolAddress = symbol->startAddress();
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::optional<std::string> crashInfoMessage(const KLCrashReport& report) {
    const std::optional<std::string>& message = report.signalInfo().crashInfoMessage();
    if (!message) {
        return std::nullopt;
    }
    constexpr std::string_view kWhitespace = " \t\n\r\v\f";
    // A message of white space alone counts as no message, so that it can't become an empty value
    // in the event.
    const size_t first = message->find_first_not_of(kWhitespace);
    if (first == std::string::npos) {
        return std::nullopt;
    }
    return repairedUtf8(message->substr(first, message->find_last_not_of(kWhitespace) - first + 1));
}

// Each branch returns, so the order of the three is their priority. An exception yields an entry
// even when its name and reason are both empty; a signal needs a name, otherwise the Mach
// exception is tried.
std::optional<nlohmann::json> describedEntry(const KLCrashReport& report) {
    nlohmann::json entry;
    if (const auto& exception = report.exceptionInfo()) {
        if (!exception->exceptionName().empty()) {
            entry["type"] = repairedUtf8(exception->exceptionName());
        }
        if (!exception->exceptionReason().empty()) {
            entry["value"] = repairedUtf8(exception->exceptionReason());
        }
        entry["mechanism"] = {{"type", "nsexception"}, {"handled", false}, {"synthetic", false}};
        return entry;
    }
    const KLCrashReportSignalInfo& signal = report.signalInfo();
    if (!signal.name().empty()) {
        const std::optional<std::string> message = crashInfoMessage(report);
        const std::optional<std::string> failure = message ? swiftFailureType(*message) : std::nullopt;
        nlohmann::json meta = {{"name", repairedUtf8(signal.name())}};
        if (!signal.code().empty()) {
            meta["code"] = repairedUtf8(signal.code());
        }
        if (message) {
            meta["crash_info_message"] = *message;
        }
        if (failure) {
            entry["type"] = *failure;
            entry["value"] = *message;
        } else {
            entry["type"] = meta["name"];
            // Without a signal code there is no description, and the entry then has a type but no
            // value.
            if (std::optional<std::string> description = signalDescription(signal)) {
                entry["value"] = repairedUtf8(*description);
            }
        }
        entry["mechanism"] = {{"type", "signal"},
                              {"handled", false},
                              {"synthetic", false},
                              {"meta", {{"signal", std::move(meta)}}}};
        return entry;
    }
    if (const auto& mach = report.machExceptionInfo()) {
        nlohmann::json meta = {{"exception", mach->type()}};
        // The codes are unsigned in the report and signed in the JSON, so one with the top bit set
        // comes out negative: 0xFFFFFFFFFFFFFFFF is written as -1.
        if (!mach->codes().empty()) {
            meta["code"] = static_cast<int64_t>(mach->codes()[0]);
        }
        if (mach->codes().size() >= 2) {
            meta["subcode"] = static_cast<int64_t>(mach->codes()[1]);
        }
        entry["type"] = machExceptionName(mach->type());
        entry["value"] = machExceptionDescription(mach->type(), mach->codes());
        entry["mechanism"] = {{"type", "mach_exception"},
                              {"handled", false},
                              {"synthetic", false},
                              {"meta", {{"mach", std::move(meta)}}}};
        return entry;
    }
    return std::nullopt;
}

// The subtype matters for type 12 alone, where an unlisted one gives plain "arm". An unlisted type
// gives no name rather than a made-up one.
std::optional<std::string> architectureName(const std::optional<KLCrashReportProcessorInfo>& codeType) {
    if (!codeType) {
        return std::nullopt;
    }
    switch (codeType->type()) {
        case 12:
            return codeType->subtype() == 9 ? "armv7" : codeType->subtype() == 11 ? "armv7s" : "arm";
        case 0x01000007:
            return "x86_64";
        case 0x0100000C:
            return "arm64";
        default:
            return std::nullopt;
    }
}

nlohmann::json crashReportDebugImages(const KLCrashReport& report,
                                      const std::vector<DideDorStackFrame>& frames) {
    // Frames name their image by base address, so this set is what links them to the image list.
    // Many frames in one image leave a single address here.
    std::set<uint64_t> referenced;
    for (const DideDorStackFrame& frame : frames) {
        if (frame.imageAddress) {
            referenced.insert(*frame.imageAddress);
        }
    }
    nlohmann::json images = nlohmann::json::array();
    for (const KLCrashReportBinaryImageInfo& image : report.images()) {
        if (!referenced.contains(image.imageBaseAddress()) || image.imageName().empty()) {
            continue;
        }
        DideDorBinaryImageInfo info;
        info.name = repairedUtf8(image.imageName());
        info.address = image.imageBaseAddress();
        info.size = image.imageSize();
        if (image.imageUUID()) {
            info.uuid = debugIdOfImageUuid(*image.imageUUID());
        }
        info.arch = architectureName(image.codeType());
        images.push_back(info.toDictionary());
        // Dropping the address keeps a second image with the same base out of the list. A nameless
        // image is skipped before this point, so a later named one at that base can still be
        // taken.
        referenced.erase(image.imageBaseAddress());
    }
    return images;
}

}  // namespace

nlohmann::json crashReportExceptionProperties(const KLCrashReport& report,
                                              const DideDorErrorTrackingConfig& config) {
    nlohmann::json properties = {{"$exception_level", "fatal"}};
    const KLCrashReportThreadInfo* crashed = crashedThread(report);
    // Converted once and used twice below, so the image addresses in the stack trace and the
    // listed images come from the same frames.
    const std::vector<DideDorStackFrame> frames = crashReportStackFrames(report, crashed, config);
    if (std::optional<nlohmann::json> entry = describedEntry(report)) {
        if (!frames.empty()) {
            nlohmann::json dictionaries = nlohmann::json::array();
            // The report's order is turned round here, because the event lists the outermost frame
            // first.
            for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
                dictionaries.push_back(frame->toDictionary());
            }
            (*entry)["stacktrace"] = {{"type", "raw"}, {"frames", std::move(dictionaries)}};
        }
        if (crashed != nullptr) {
            (*entry)["thread_id"] = crashed->threadNumber();
        }
        properties["$exception_list"] = nlohmann::json::array({std::move(*entry)});
    }
    // This doesn't depend on the entry: a report that describes no exception, signal or Mach
    // exception can still list the images of its frames.
    if (nlohmann::json images = crashReportDebugImages(report, frames); !images.empty()) {
        properties["$debug_images"] = std::move(images);
    }
    return properties;
}

std::optional<std::string> signalDescription(const KLCrashReportSignalInfo& signal) {
    if (signal.name().empty() || signal.code().empty()) {
        return std::nullopt;
    }
    return signal.name() + " (code " + signal.code() + ") at address " + addressText(signal.address());
}

std::optional<std::string> swiftFailureType(const std::string& message) {
    // Either "KIND: [DETAIL: ]file FILE, line N" or "FILE.swift:N: KIND: DETAIL", every part but
    // the kind and N at least one character, on one line, the words in any case. Read in a few
    // passes over the text: a pattern matcher's backtracking takes stack for every character,
    // and a report's message may be as long as the report.
    const std::string_view text = message;
    // Both forms are single-line, so a line break anywhere rules the message out before the
    // searches start.
    if (text.find_first_of("\n\r") != std::string_view::npos) {
        return std::nullopt;
    }
    if (const size_t kind = failureKindLength(text); kind != 0 && text.substr(kind).starts_with(": ")) {
        const std::string_view rest = text.substr(kind + 2);
        // The last ", line " is taken because a file name may itself contain those words. If what
        // follows isn't a plain number, the second form is still tried.
        const size_t line = lastIndexIgnoringCase(rest, ", line ");
        if (line != std::string_view::npos && isDecimal(rest.substr(line + 7))) {
            const std::string_view head = rest.substr(0, line);
            // Searching from the second character forces at least one character of detail before
            // ": file ". The index is therefore one short, which the + 1 below restores; the 7 is
            // the length of ": file ". For "boom: file a.swift" the result is 3, and the size 18
            // exceeds 11, so a file name is present.
            const size_t file =
                head.size() > 1 ? indexIgnoringCase(head.substr(1), ": file ") : std::string_view::npos;
            // The first alternative is the form without detail, where "file " takes 5 characters
            // and at least one more must follow.
            if ((startsWithIgnoringCase(head, "file ") && head.size() > 5) ||
                (file != std::string_view::npos && head.size() > file + 1 + 7)) {
                return std::string(text.substr(0, kind));
            }
        }
    }
    // The longest file name first, as the pattern's greedy reading takes it.
    for (size_t swift = lastIndexIgnoringCase(text, ".swift:"); swift != std::string_view::npos && swift != 0;
         swift = lastIndexIgnoringCase(text.substr(0, swift + 6), ".swift:")) {
        const std::string_view after = text.substr(swift + 7);
        // When only digits follow, find_first_not_of gives npos; the minimum turns that into the
        // length, which keeps substr within the text.
        const size_t digits = std::min(after.find_first_not_of("0123456789"), after.size());
        if (digits == 0 || !after.substr(digits).starts_with(": ")) {
            continue;
        }
        // In "a.swift:12: Fatal error: boom" there are 2 digits, so the failure starts 4
        // characters after the colon. It has 17 characters, more than the 11 of the kind plus 2
        // for ": ", so there is a detail and "Fatal error" is returned.
        const std::string_view failure = after.substr(digits + 2);
        if (const size_t kind = failureKindLength(failure);
            kind != 0 && failure.substr(kind).starts_with(": ") && failure.size() > kind + 2) {
            return std::string(failure.substr(0, kind));
        }
    }
    return std::nullopt;
}

std::string debugIdOfImageUuid(const std::string& uuidHex) {
    std::vector<uint8_t> bytes;
    if (uuidHex.size() % 2 != 0 || uuidHex.empty()) {
        return normalizeDebugId(uuidHex);
    }
    // Reads two characters per byte. The end check catches a pair such as "4-", where parsing
    // succeeds after one character. A dashed id fails on such a pair or on a leading dash, and
    // goes to normalizeDebugId instead.
    for (size_t index = 0; index < uuidHex.size(); index += 2) {
        uint8_t byte = 0;
        const char* pair = uuidHex.data() + index;
        const auto [end, error] = std::from_chars(pair, pair + 2, byte, 16);
        if (error != std::errc() || end != pair + 2) {
            return normalizeDebugId(uuidHex);
        }
        bytes.push_back(byte);
    }
    return klcrash_debug_id_from_build_id(bytes.data(), bytes.size());
}

}  // namespace didedor
