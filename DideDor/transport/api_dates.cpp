/*
 * Converts between points in time and the fixed-width UTC texts of the wire format and of HTTP
 * dates. Writing goes through format, which splits a time into day and time of day. Reading checks
 * length and separators by position, takes the digits with digitsAt and ends in makeDate, which
 * refuses impossible dates and times. A text that fails at one of these steps gives an empty
 * result, not an exception.
 */
#include "DideDor/transport/api_dates.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace didedor {

namespace {

using std::chrono::days;
using std::chrono::milliseconds;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// The order is the meaning: parseRfc1123Date takes index + 1 as the month, so "May" at index 4 is
// month 5.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kWeekdays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Reads exactly `count` decimal digits at `position`.
std::optional<int> digitsAt(std::string_view text, size_t position, size_t count) {
    // Text that is too short gives nothing instead of a read past its end.
    if (position + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (size_t index = position; index < position + count; ++index) {
        if (text[index] < '0' || text[index] > '9') {
            return std::nullopt;
        }
        // "123" builds up as 1, 12, 123. Signs and spaces are refused above, so results are never
        // negative; with the four digits at most that callers ask for, an `int` cannot overflow.
        value = value * 10 + (text[index] - '0');
    }
    return value;
}

std::optional<DideDorDate> makeDate(int year, int month, int day, int hour, int minute, int second,
                                    int millis) {
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // Checked before the conversion to days, which would roll a day too many into the next month:
    // 2024-02-30 would become 1 March. Hour 24 and second 60 are refused too. Lower bounds need no
    // test, as the fields come from digits.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    return DideDorDate(sys_days(date)) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second) + milliseconds(millis);
}

bool matchesAt(std::string_view text, size_t position, std::string_view expected) {
    // `substr` throws when `position` lies beyond the text, so callers check the length first.
    return text.substr(position, expected.size()) == expected;
}

// Parses "yyyy-MM-ddTHH:mm:ss" at the start of the text.
std::optional<DideDorDate> parseDateTime(std::string_view text, int millis) {
    // The length test must stay first, as it guards the indexing after it. Only the first 19
    // characters are examined here; toISO8601Date checks what follows them and supplies the
    // milliseconds.
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    const auto year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    const auto hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) {
        return std::nullopt;
    }
    return makeDate(*year, *month, *day, *hour, *minute, *second, millis);
}

std::string format(DideDorDate date, bool withMilliseconds) {
    // Rounding down, not towards zero, keeps times before 1970 right: -1 ms falls in the day
    // 1969-12-31, leaving 86,399,999 ms, which prints as 23:59:59.999. Fractions of a millisecond
    // are dropped.
    const auto millisSinceEpoch = std::chrono::floor<milliseconds>(date);
    const auto dayStart = std::chrono::floor<days>(millisSinceEpoch);
    const year_month_day ymd(dayStart);
    const auto inDay = std::chrono::hh_mm_ss<milliseconds>(millisSinceEpoch - dayStart);
    char text[32];
    const int length =
        std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                      static_cast<int>(inDay.hours().count()), static_cast<int>(inDay.minutes().count()),
                      static_cast<int>(inDay.seconds().count()));
    std::string result(text, static_cast<size_t>(length));
    if (withMilliseconds) {
        // The buffer can be reused because `result` already holds its own copy. Padding to three
        // digits matters: 7 ms must read ".007", not ".7".
        std::snprintf(text, sizeof text, ".%03d", static_cast<int>(inDay.subseconds().count()));
        result += text;
    }
    result += 'Z';
    return result;
}

}  // namespace

std::string toISO8601String(DideDorDate date) {
    return format(date, true);
}

std::string toISO8601SecondsString(DideDorDate date) {
    return format(date, false);
}

std::optional<DideDorDate> toISO8601Date(std::string_view text) {
    // The length selects the form: 24 characters with milliseconds at 20 to 22, or 20 without.
    // Numeric offsets and fractions of another length match neither and give nothing.
    if (text.size() == 24 && text[19] == '.' && text[23] == 'Z') {
        if (const auto millis = digitsAt(text, 20, 3)) {
            return parseDateTime(text, *millis);
        }
        return std::nullopt;
    }
    if (text.size() == 20 && text[19] == 'Z') {
        return parseDateTime(text, 0);
    }
    return std::nullopt;
}

std::optional<DideDorDate> parseRfc1123Date(std::string_view text) {
    // "Wed, 01 May 2024 10:20:30 GMT"
    if (text.size() != 29 || !matchesAt(text, 3, ", ") || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text[25] != ' ') {
        return std::nullopt;
    }
    // Any of the seven names will do; the date itself comes from day, month and year alone.
    bool knownWeekday = false;
    for (std::string_view weekday : kWeekdays) {
        knownWeekday = knownWeekday || matchesAt(text, 0, weekday);
    }
    // 0 stands for a month not found. Names match in this exact case only.
    int month = 0;
    for (size_t index = 0; index < kMonths.size(); ++index) {
        if (matchesAt(text, 8, kMonths[index])) {
            month = static_cast<int>(index) + 1;
        }
    }
    const std::string_view zone = text.substr(26);
    if (!knownWeekday || month == 0 || (zone != "GMT" && zone != "UTC")) {
        return std::nullopt;
    }
    const auto day = digitsAt(text, 5, 2), year = digitsAt(text, 12, 4);
    const auto hour = digitsAt(text, 17, 2), minute = digitsAt(text, 20, 2), second = digitsAt(text, 23, 2);
    if (!day || !year || !hour || !minute || !second) {
        return std::nullopt;
    }
    return makeDate(*year, month, *day, *hour, *minute, *second, 0);
}

std::string unixNanoString(DideDorDate date) {
    // Expects a date from 1970 to 2262, the span that signed 64-bit nanoseconds cover after the
    // epoch. One second after the epoch gives "1000000000".
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
    return std::to_string(static_cast<uint64_t>(nanos));
}

std::string nowUnixNanoString() {
    return unixNanoString(std::chrono::system_clock::now());
}

DideDorDate secondsAfter(DideDorDate date, double seconds) {
    // The explicit cast is needed because a floating-point duration does not convert to a
    // whole-tick one by itself; what is smaller than a clock tick is cut off. `seconds` must be
    // finite and fit the clock's range.
    return date + std::chrono::duration_cast<DideDorDate::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace didedor
