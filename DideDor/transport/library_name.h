// The SDK's library name as the events and the session rules see it: "didedor-ios" unless a
// library that wraps the SDK names itself instead, before set-up.
#pragma once

#include <string>
#include <string_view>

namespace didedor {

// The wrapper whose own code manages sessions; the SDK then neither ends them on close nor on
// endSession().
inline constexpr std::string_view kReactNativeLibraryName = "didedor-react-native";

// Process-wide; safe from any thread.
std::string libraryName();
void setLibraryName(std::string name);
// Whether the library named is the wrapper that manages sessions; asked for every event, so it
// takes no lock and copies no name.
bool wrapperManagesSessions();

}  // namespace didedor
