// Errors the application handled, turned into "$exception_list" entries: C++ exceptions with
// every exception nested in them, and error codes.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "DideDor/transport/feature_configs.h"

namespace didedor {

// Both carry the calling thread's stack from firstCallerAddress down: the return address into
// the code that called the SDK (its __builtin_return_address(0)); the frames above it are the
// SDK's own and are left out.

// One entry per link of the chain of std::nested_exception, outermost first; every entry
// carries the calling thread's stack, since a C++ exception keeps none of its own. Empty for
// a null pointer.
nlohmann::json buildExceptionList(const std::exception_ptr& exception, bool handled,
                                  std::string_view mechanismType, const DideDorErrorTrackingConfig& config,
                                  uint64_t firstCallerAddress);

// One entry whose "type" is the error's category and "value" its message with its code.
nlohmann::json buildExceptionList(const std::error_code& error, bool handled, std::string_view mechanismType,
                                  const DideDorErrorTrackingConfig& config, uint64_t firstCallerAddress);

// Sets "$exception_list" and the "$debug_images" its frames reference, each when not empty.
void attachExceptionList(const nlohmann::json& exceptionList, nlohmann::json& properties);

}  // namespace didedor
