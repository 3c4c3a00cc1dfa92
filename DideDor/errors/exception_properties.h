// The values an "$exception" event's properties are built from: stack frames, the images they
// point into, and the filter of exception types the host never wants sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace didedor {

struct DideDorStackFrame {
    uint64_t instructionAddress = 0;
    std::optional<std::string> module;   // the image file's name
    std::optional<std::string> package;  // the image's full path
    std::optional<uint64_t> imageAddress;
    bool inApp = false;
    std::optional<std::string> function;
    std::optional<uint64_t> symbolAddress;

    nlohmann::json toDictionary() const;
};

struct DideDorBinaryImageInfo {
    std::string name;                 // the image's path
    std::optional<std::string> uuid;  // the debug id, upper-case 8-4-4-4-12
    std::optional<uint64_t> vmAddress;
    uint64_t address = 0;
    uint64_t size = 0;
    std::optional<std::string> arch;

    nlohmann::json toDictionary() const;
};

// "0x" and sixteen lower-case hexadecimal digits.
std::string addressText(uint64_t address);

// True when an entry of "$exception_list" has a "type" equal to one of the ignored names.
bool isExceptionTypeIgnored(const nlohmann::json& properties,
                            const std::vector<std::string>& ignoredExceptionTypes);

}  // namespace didedor
