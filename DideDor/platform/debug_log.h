// The SDK's diagnostics: one process-wide switch and the "[DideDor] " lines it lets through.
#pragma once

#include <string_view>

namespace didedor {

void setDebugLogEnabled(bool enabled);
bool isDebugLogEnabled();

// Writes "[DideDor] " + message as one line on standard error while the switch is on.
void debugLog(std::string_view message);

}  // namespace didedor
