// Return addresses of the running process turned into report frames, and the images those
// frames point into.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DideDor/errors/exception_properties.h"
#include "DideDor/transport/feature_configs.h"

namespace didedor {

// The address as code in this process sees it: unchanged on x86-64, with the pointer
// signature bits above the 48-bit user address space cleared on arm64.
uint64_t strippedReturnAddress(uint64_t address);

// The calling thread's return addresses, innermost first.
std::vector<uint64_t> currentReturnAddresses();

// One frame per address that lies in a loaded image or names a symbol, in the addresses'
// order. When firstCallerAddress is given, every address before it is the SDK's own (the
// walker and the capture call that asked for it) and is dropped; the caller learns it with
// __builtin_return_address(0), which holds however the SDK is linked into the program.
std::vector<DideDorStackFrame> stackFramesFromReturnAddresses(const std::vector<uint64_t>& addresses,
                                                              const DideDorErrorTrackingConfig& config,
                                                              std::optional<uint64_t> firstCallerAddress);

// The "frames" of an "$exception_list" entry's "stacktrace"; empty when it has none.
std::vector<nlohmann::json> stackFrames(const nlohmann::json& exceptionEntry);

// The "$debug_images" dictionaries of the images the entries' frames reference, each once.
nlohmann::json debugImages(const nlohmann::json& exceptionList);
nlohmann::json debugImagesForFrames(const std::vector<nlohmann::json>& frames);

// The loaded images whose load address is one of the texts ("0x" hexadecimal, any case).
std::vector<DideDorBinaryImageInfo> loadedImages(const std::set<std::string>& imageAddresses);

// 32 hexadecimal digits, with or without dashes, as upper-case 8-4-4-4-12; other texts as they are.
std::string normalizeDebugId(std::string_view uuid);

}  // namespace didedor
