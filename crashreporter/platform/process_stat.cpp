/*
 * Parses /proc/<pid>/stat into a small fixed-size record. Work is split in two: prepare uses
 * strings, streams and sysconf, so it belongs in normal context, and leaves its results in two
 * atomics. The read then needs only those atomics and a stack buffer, and turns the start tick
 * count into wall-clock time.
 */
#include "crashreporter/platform/process_stat.h"

#include "crashreporter/platform/proc_file.h"
#include "crashreporter/platform/text_file.h"

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <sstream>

namespace {

// Fields of /proc/<pid>/stat after the command name, counted from the state field.
constexpr int kParentField = 1;
constexpr int kStartTimeField = 19;

// The tick rate doubles as the ready flag: while it is zero, the boot time must not be relied on.
std::atomic<uint64_t> boot_time_seconds{0};
std::atomic<uint64_t> ticks_per_second{0};

// Parses the decimal number at text; false when there is none.
bool parse_decimal(const char* text, uint64_t* value) {
    if (*text < '0' || *text > '9')
        return false;
    *value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        *value = *value * 10 + static_cast<uint64_t>(*text - '0');
    return true;
}

// The start of field `index` (counted from 0) of the space-separated text.
const char* field_at(const char* text, int index) {
    while (*text == ' ')
        ++text;
    for (int field = 0; field < index; ++field) {
        while (*text != ' ' && *text != '\0')
            ++text;
        while (*text == ' ')
            ++text;
    }
    // Text that ends before the wanted field gives null, so a truncated line is rejected and not
    // misread.
    return *text != '\0' ? text : nullptr;
}

}  // namespace

bool klcrash_process_stat_prepare() {
    if (ticks_per_second.load() != 0)
        return true;
    const std::optional<std::string> stat = klcrash_read_text_file("/proc/stat");
    const long ticks = sysconf(_SC_CLK_TCK);
    if (!stat || ticks <= 0)
        return false;
    std::istringstream lines(*stat);
    for (std::string line; std::getline(lines, line);) {
        unsigned long long seconds = 0;
        if (std::sscanf(line.c_str(), "btime %llu", &seconds) == 1) {
            // The boot time is stored before the tick rate, so whoever sees a nonzero rate also
            // sees the boot time.
            boot_time_seconds.store(seconds);
            ticks_per_second.store(static_cast<uint64_t>(ticks));
            return true;
        }
    }
    return false;
}

bool klcrash_process_stat_read(pid_t pid, klcrash_process_stat* stat) {
    char text[1024];
    const ssize_t length = klcrash_proc_file_read("/proc/", pid, "/stat", text, sizeof text);
    if (length <= 0)
        return false;
    // The command name sits in parentheses and may itself contain ")" and spaces.
    const char* open = nullptr;
    const char* close = nullptr;
    // Taking the first "(" and the last ")" keeps the name whole: "7 (a) b) S 1" gives "a) b", and
    // the fields are counted from "S".
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '(' && open == nullptr)
            open = c;
        if (*c == ')')
            close = c;
    }
    if (open == nullptr || close == nullptr || close < open)
        return false;
    const char* parent = field_at(close + 1, kParentField);
    const char* start = field_at(close + 1, kStartTimeField);
    uint64_t parent_id = 0;
    uint64_t start_ticks = 0;
    // Both numbers are parsed before the record is touched, so a failed read leaves the caller's
    // record unchanged.
    if (parent == nullptr || start == nullptr || !parse_decimal(parent, &parent_id) ||
        !parse_decimal(start, &start_ticks))
        return false;

    *stat = {};
    stat->parent_process_id = static_cast<pid_t>(parent_id);
    for (const char* c = open + 1; c < close && stat->command_length < sizeof stat->command; ++c)
        stat->command[stat->command_length++] = *c;
    const uint64_t per_second = ticks_per_second.load();
    if (per_second != 0) {
        stat->start_seconds = boot_time_seconds.load() + start_ticks / per_second;
        // With 100 ticks per second, 12345 ticks add 123 seconds to the boot time, and the
        // remaining 45 become 450000 microseconds.
        stat->start_microseconds = static_cast<uint32_t>((start_ticks % per_second) * 1000000 / per_second);
    }
    return true;
}
