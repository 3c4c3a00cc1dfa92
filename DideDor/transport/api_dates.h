// The date texts of the analytics wire format. Every text is UTC with a literal trailing "Z".
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace didedor {

using DideDorDate = std::chrono::system_clock::time_point;

// "2024-05-01T10:20:30.123Z"; events, batches and toISO8601String use it.
std::string toISO8601String(DideDorDate date);

// "2024-05-01T10:20:30Z", the form of dates inside property dictionaries.
std::string toISO8601SecondsString(DideDorDate date);
// Reads the millisecond form, then the form without milliseconds; nothing for any other text.
std::optional<DideDorDate> toISO8601Date(std::string_view text);

// "Wed, 01 May 2024 10:20:30 GMT" (GMT or UTC); nothing for any other text.
std::optional<DideDorDate> parseRfc1123Date(std::string_view text);

// Whole nanoseconds since 1970 in decimal digits.
std::string unixNanoString(DideDorDate date);
std::string nowUnixNanoString();

// The date `seconds` (a fraction allowed) after `date`.
DideDorDate secondsAfter(DideDorDate date, double seconds);

}  // namespace didedor
