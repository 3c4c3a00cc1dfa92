// A crash report read back on the next launch, as the properties of one "$exception" event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DideDor/errors/exception_properties.h"
#include "DideDor/transport/feature_configs.h"
#include "crashreporter/report/crash_report.h"

namespace didedor {

// "$exception_level" "fatal", the one exception entry the report describes (its frames
// outermost first) and the images those frames point into.
nlohmann::json crashReportExceptionProperties(const KLCrashReport& report,
                                              const DideDorErrorTrackingConfig& config);

// "SIGSEGV (code SEGV_MAPERR) at address 0x…"; nothing without a name or a code.
std::optional<std::string> signalDescription(const KLCrashReportSignalInfo& signal);

// The failure kind of a runtime failure message ("Fatal error" and the like), as it is written.
std::optional<std::string> swiftFailureType(const std::string& message);

std::string machExceptionName(uint64_t type);
// "EXC_BAD_ACCESS, Code KERN_INVALID_ADDRESS (1), Subcode 0x…" and shorter forms.
std::string machExceptionDescription(uint64_t type, const std::vector<uint64_t>& codes);

// The debug id of an image identifier given as hexadecimal bytes: the same id the live image
// gets, so that a crash and a handled error name the same image alike. Other texts are
// normalised as debug ids.
std::string debugIdOfImageUuid(const std::string& uuidHex);

}  // namespace didedor
