/*
 * Holds the decoded values without judging them: constructors take their parts by value, move
 * texts and lists into private fields, and check no ranges. The objects nest: a thread or an
 * exception holds frames, a frame may hold a symbol, and the system, machine and image entries may
 * hold a processor. Getters of texts, lists and optionals return references into the object, so
 * they must not be used after it is gone or has been assigned to. Only the image class does more,
 * formatting its identifier and testing addresses.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Immutable views of one decoded crash report, one class per section. Values that a report may
// lack are optionals.

using KLCrashDate = std::chrono::sys_seconds;

// Type and subtype are kept as the raw 64-bit values of the report. Machine info is written with
// sign extension and images without it, so a 32-bit -1 arrives as 0xffffffffffffffff from the
// first and as 0xffffffff from the second. Compare the low 32 bits when matching a processor of
// one section with the other.
class KLCrashReportProcessorInfo {
public:
    // These numbers are stored in reports: the section encoders write 1 for every processor they
    // pack. Changing them would change the meaning of existing reports.
    enum TypeEncoding : int32_t { TypeEncodingUnknown = 0, TypeEncodingMach = 1 };

    KLCrashReportProcessorInfo(int32_t typeEncoding, uint64_t type, uint64_t subtype)
        : typeEncoding_(typeEncoding), type_(type), subtype_(subtype) {}

    int32_t typeEncoding() const { return typeEncoding_; }
    uint64_t type() const { return type_; }
    uint64_t subtype() const { return subtype_; }

private:
    // A plain integer rather than the enum, so a value outside TypeEncoding is kept and returned
    // unchanged. Code that switches on it needs a default case.
    int32_t typeEncoding_;
    uint64_t type_;
    uint64_t subtype_;
};

// Operating system and architecture stay raw integers, so a report with a number this enum lacks
// can still be represented. The build, processor and time are optional, and absence is kept apart
// from an empty text or a zero.
class KLCrashReportSystemInfo {
public:
    // Values of the report's operating-system field.
    enum OperatingSystem : int32_t {
        // The values are part of the report format. A new system takes an unused number;
        // renumbering would make stored reports name the wrong system.
        MacOSX = 0,
        iPhoneOS = 1,
        iPhoneSimulator = 2,
        Unknown = 3,
        AppleTVOS = 4,
        Linux = 5,
    };

    KLCrashReportSystemInfo(int32_t operatingSystem, std::string operatingSystemVersion,
                            std::optional<std::string> operatingSystemBuild, int32_t architecture,
                            std::optional<KLCrashReportProcessorInfo> processorInfo,
                            std::optional<KLCrashDate> timestamp)
        : operatingSystem_(operatingSystem),
          operatingSystemVersion_(std::move(operatingSystemVersion)),
          operatingSystemBuild_(std::move(operatingSystemBuild)),
          architecture_(architecture),
          processorInfo_(processorInfo),
          timestamp_(timestamp) {}

    int32_t operatingSystem() const { return operatingSystem_; }
    const std::string& operatingSystemVersion() const { return operatingSystemVersion_; }
    const std::optional<std::string>& operatingSystemBuild() const { return operatingSystemBuild_; }
    int32_t architecture() const { return architecture_; }
    const std::optional<KLCrashReportProcessorInfo>& processorInfo() const { return processorInfo_; }
    const std::optional<KLCrashDate>& timestamp() const { return timestamp_; }

private:
    int32_t operatingSystem_;
    std::string operatingSystemVersion_;
    std::optional<std::string> operatingSystemBuild_;
    int32_t architecture_;
    // encode_system_info writes no processor entry, so look in the machine info for the processor
    // of reports made by that encoder.
    std::optional<KLCrashReportProcessorInfo> processorInfo_;
    // Whole seconds since the Unix epoch, the resolution of sys_seconds; finer parts of a time
    // cannot be held here.
    std::optional<KLCrashDate> timestamp_;
};

// The two processor counts are stored independently. Nothing here ensures that the logical count
// is at least the other one or that either is nonzero, so check before dividing by them.
class KLCrashReportMachineInfo {
public:
    KLCrashReportMachineInfo(std::optional<std::string> modelName,
                             std::optional<KLCrashReportProcessorInfo> processorInfo, uint64_t processorCount,
                             uint64_t logicalProcessorCount)
        : modelName_(std::move(modelName)),
          processorInfo_(processorInfo),
          processorCount_(processorCount),
          logicalProcessorCount_(logicalProcessorCount) {}

    const std::optional<std::string>& modelName() const { return modelName_; }
    const std::optional<KLCrashReportProcessorInfo>& processorInfo() const { return processorInfo_; }
    uint64_t processorCount() const { return processorCount_; }
    uint64_t logicalProcessorCount() const { return logicalProcessorCount_; }

private:
    // The encoder leaves the model out when its text is empty, so an absent name is a normal case
    // and not a sign of damage.
    std::optional<std::string> modelName_;
    std::optional<KLCrashReportProcessorInfo> processorInfo_;
    uint64_t processorCount_;
    uint64_t logicalProcessorCount_;
};

// Identifier and version are plain strings, so an empty one cannot be told from a missing one
// here. The marketing version can: nullopt means absent, while an empty string is a value that was
// given.
class KLCrashReportApplicationInfo {
public:
    KLCrashReportApplicationInfo(std::string applicationIdentifier, std::string applicationVersion,
                                 std::optional<std::string> applicationMarketingVersion)
        : applicationIdentifier_(std::move(applicationIdentifier)),
          applicationVersion_(std::move(applicationVersion)),
          applicationMarketingVersion_(std::move(applicationMarketingVersion)) {}

    const std::string& applicationIdentifier() const { return applicationIdentifier_; }
    const std::string& applicationVersion() const { return applicationVersion_; }
    const std::optional<std::string>& applicationMarketingVersion() const {
        return applicationMarketingVersion_;
    }

private:
    std::string applicationIdentifier_;
    std::string applicationVersion_;
    std::optional<std::string> applicationMarketingVersion_;
};

// Names, path and start time are each optional on their own, so the presence of one says nothing
// about another. The process IDs are plain numbers with no absent state.
class KLCrashReportProcessInfo {
public:
    KLCrashReportProcessInfo(std::optional<std::string> processName, uint64_t processID,
                             std::optional<std::string> processPath,
                             std::optional<KLCrashDate> processStartTime,
                             std::optional<std::string> parentProcessName, uint64_t parentProcessID,
                             bool native)
        : processName_(std::move(processName)),
          processID_(processID),
          processPath_(std::move(processPath)),
          processStartTime_(processStartTime),
          parentProcessName_(std::move(parentProcessName)),
          parentProcessID_(parentProcessID),
          native_(native) {}

    const std::optional<std::string>& processName() const { return processName_; }
    uint64_t processID() const { return processID_; }
    const std::optional<std::string>& processPath() const { return processPath_; }
    const std::optional<KLCrashDate>& processStartTime() const { return processStartTime_; }
    const std::optional<std::string>& parentProcessName() const { return parentProcessName_; }
    uint64_t parentProcessID() const { return parentProcessID_; }
    bool native() const { return native_; }

private:
    std::optional<std::string> processName_;
    // Wider than the 32-bit ID the encoder writes, so converting this back to a 32-bit type can
    // lose bits if the report came from elsewhere.
    uint64_t processID_;
    std::optional<std::string> processPath_;
    std::optional<KLCrashDate> processStartTime_;
    std::optional<std::string> parentProcessName_;
    uint64_t parentProcessID_;
    bool native_;
};

// Holds the signal's own values only. The encoder nests a Mach exception inside the signal
// message, but here it has a class of its own, so a reader of this object must look there for the
// type and codes.
class KLCrashReportSignalInfo {
public:
    KLCrashReportSignalInfo(std::string name, std::string code, uint64_t address,
                            std::optional<std::string> crashInfoMessage)
        : name_(std::move(name)),
          code_(std::move(code)),
          address_(address),
          crashInfoMessage_(std::move(crashInfoMessage)) {}

    const std::string& name() const { return name_; }
    const std::string& code() const { return code_; }
    uint64_t address() const { return address_; }
    const std::optional<std::string>& crashInfoMessage() const { return crashInfoMessage_; }

private:
    std::string name_;
    std::string code_;
    uint64_t address_;
    // Absent when the encoder was given an empty message, since it skips the field then.
    std::optional<std::string> crashInfoMessage_;
};

// The codes keep the order of the vector passed in. Their meaning depends on their position, so
// they must not be sorted or stripped of duplicates.
class KLCrashReportMachExceptionInfo {
public:
    KLCrashReportMachExceptionInfo(uint64_t type, std::vector<uint64_t> codes)
        : type_(type), codes_(std::move(codes)) {}

    uint64_t type() const { return type_; }
    const std::vector<uint64_t>& codes() const { return codes_; }

private:
    uint64_t type_;
    std::vector<uint64_t> codes_;
};

// A named start address with an optional end. To get a frame's offset into the symbol, subtract
// startAddress() from its instruction pointer, after checking that the pointer is not the smaller
// one, since both are unsigned.
class KLCrashReportSymbolInfo {
public:
    KLCrashReportSymbolInfo(std::string symbolName, uint64_t startAddress, uint64_t endAddress)
        : symbolName_(std::move(symbolName)), startAddress_(startAddress), endAddress_(endAddress) {}

    const std::string& symbolName() const { return symbolName_; }
    uint64_t startAddress() const { return startAddress_; }
    // 0 when the report gave no end.
    uint64_t endAddress() const { return endAddress_; }

private:
    std::string symbolName_;
    uint64_t startAddress_;
    // pack_frame sends only the name and start, so 0 is what its reports give. Test for 0 before
    // using this as the end of a range, or the range comes out empty.
    uint64_t endAddress_;
};

// The instruction pointer is there even when no symbol was found, so test symbolInfo() before
// reading a name from it.
class KLCrashReportStackFrameInfo {
public:
    KLCrashReportStackFrameInfo(uint64_t instructionPointer,
                                std::optional<KLCrashReportSymbolInfo> symbolInfo)
        : instructionPointer_(instructionPointer), symbolInfo_(std::move(symbolInfo)) {}

    uint64_t instructionPointer() const { return instructionPointer_; }
    const std::optional<KLCrashReportSymbolInfo>& symbolInfo() const { return symbolInfo_; }

private:
    uint64_t instructionPointer_;
    std::optional<KLCrashReportSymbolInfo> symbolInfo_;
};

// Names are free text and nothing enforces that they are unique within a thread. The value is held
// in 64 bits whatever the width of the register.
class KLCrashReportRegisterInfo {
public:
    KLCrashReportRegisterInfo(std::string registerName, uint64_t registerValue)
        : registerName_(std::move(registerName)), registerValue_(registerValue) {}

    const std::string& registerName() const { return registerName_; }
    uint64_t registerValue() const { return registerValue_; }

private:
    std::string registerName_;
    uint64_t registerValue_;
};

// Either list may be empty: the encoder drops trailing frames and then registers when a report
// runs out of room. A short backtrace therefore need not mean a shallow stack.
class KLCrashReportThreadInfo {
public:
    KLCrashReportThreadInfo(int64_t threadNumber, std::vector<KLCrashReportStackFrameInfo> stackFrames,
                            bool crashed, std::vector<KLCrashReportRegisterInfo> registers)
        : threadNumber_(threadNumber),
          stackFrames_(std::move(stackFrames)),
          crashed_(crashed),
          registers_(std::move(registers)) {}

    int64_t threadNumber() const { return threadNumber_; }
    const std::vector<KLCrashReportStackFrameInfo>& stackFrames() const { return stackFrames_; }
    bool crashed() const { return crashed_; }
    const std::vector<KLCrashReportRegisterInfo>& registers() const { return registers_; }

private:
    // The encoder counts from 0 over the threads it wrote, so this is a position in the report and
    // not an operating system thread ID.
    int64_t threadNumber_;
    // Kept in the order given, which is the order of the backtrace; callers that number frames
    // rely on it.
    std::vector<KLCrashReportStackFrameInfo> stackFrames_;
    bool crashed_;
    std::vector<KLCrashReportRegisterInfo> registers_;
};

// The address range is held as base and size, not as base and end, so an image that reaches the
// top of the address space needs no end value that would overflow.
class KLCrashReportBinaryImageInfo {
public:
    // The UUID bytes, when given, are also kept as lower-case hexadecimal text in byte order.
    KLCrashReportBinaryImageInfo(std::optional<KLCrashReportProcessorInfo> codeType, uint64_t baseAddress,
                                 uint64_t size, std::string name, std::optional<std::vector<uint8_t>> uuid);

    const std::optional<KLCrashReportProcessorInfo>& codeType() const { return codeType_; }
    uint64_t imageBaseAddress() const { return imageBaseAddress_; }
    uint64_t imageSize() const { return imageSize_; }
    const std::string& imageName() const { return imageName_; }
    // Tells whether bytes were given, not whether there were any: an empty identifier still counts
    // as present.
    bool hasImageUUID() const { return imageUUID_.has_value(); }
    const std::optional<std::string>& imageUUID() const { return imageUUID_; }

    // Whether address lies in [base, base + size), without wrapping at the top of the range.
    bool contains(uint64_t address) const {
        // The first test keeps the subtraction from wrapping for addresses below the base. With
        // base 0x1000 and size 0x200, 0x11ff has offset 0x1ff and is inside, while 0x1200 has
        // offset 0x200 and is outside. A size of 0 contains nothing.
        return address >= imageBaseAddress_ && address - imageBaseAddress_ < imageSize_;
    }

private:
    std::optional<KLCrashReportProcessorInfo> codeType_;
    uint64_t imageBaseAddress_;
    uint64_t imageSize_;
    std::string imageName_;
    std::optional<std::string> imageUUID_;
};

// The exception's own backtrace, separate from that of any thread.
class KLCrashReportExceptionInfo {
public:
    KLCrashReportExceptionInfo(
        std::string exceptionName, std::string exceptionReason,
        std::optional<std::vector<KLCrashReportStackFrameInfo>> stackFrames = std::nullopt)
        : exceptionName_(std::move(exceptionName)),
          exceptionReason_(std::move(exceptionReason)),
          stackFrames_(std::move(stackFrames)) {}

    const std::string& exceptionName() const { return exceptionName_; }
    const std::string& exceptionReason() const { return exceptionReason_; }
    // Absent when the exception had no frames.
    const std::optional<std::vector<KLCrashReportStackFrameInfo>>& stackFrames() const {
        return stackFrames_;
    }

private:
    std::string exceptionName_;
    std::string exceptionReason_;
    // Stored as passed: an empty vector stays a present, empty list. Pass nullopt, the default, to
    // say that there were no frames.
    std::optional<std::vector<KLCrashReportStackFrameInfo>> stackFrames_;
};
