/*
 * Answers host facts by name, as text or as a 32-bit number, each entry point knowing its own set
 * of keys. Helpers read uname or small /sys and /proc files and return an empty optional on
 * failure, which the entry points pass on as nothing or false. No result is cached, so each call
 * reads the system again.
 */
#include "crashreporter/platform/system_facts.h"

#include "crashreporter/image/mach_cpu.h"
#include "crashreporter/platform/text_file.h"

#include <sys/utsname.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>
#include <utility>

namespace {

using namespace klcrash::mach;

struct MachCpu {
    int32_t type;
    int32_t subtype;
};

// A one-line /sys or /proc value without its trailing newline or NUL.
std::optional<std::string> readValue(const std::string& path) {
    std::optional<std::string> text = klcrash_read_text_file(path);
    if (text) {
        // Loops because a value may end in several such characters; a value made up only of them
        // becomes empty.
        while (!text->empty() && (text->back() == '\n' || text->back() == '\0'))
            text->pop_back();
    }
    return text;
}

// Type and subtype come from one lookup, so the two separately requested facts always agree. A
// machine name outside these families has no answer.
std::optional<MachCpu> machCpuOf(const std::string& machine) {
    if (machine == "x86_64")
        return MachCpu{kCpuTypeX86_64, kCpuSubtypeX86All};
    if (machine == "aarch64" || machine == "arm64")
        return MachCpu{kCpuTypeArm64, kCpuSubtypeArm64All};
    // Accepts the whole family from i386 to i686: the third character is left unchecked.
    if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
        return MachCpu{kCpuTypeX86, kCpuSubtypeX86All};
    // Only the prefix is compared, because a suffix may follow, as in "armv7l".
    if (machine.rfind("armv7", 0) == 0)
        return MachCpu{kCpuTypeArm, kCpuSubtypeArmV7};
    if (machine.rfind("armv6", 0) == 0)
        return MachCpu{kCpuTypeArm, kCpuSubtypeArmV6};
    return std::nullopt;
}

// Counts the CPUs in a list such as "0-3,5,7-8".
std::optional<int32_t> cpuListCount(const std::string& list) {
    // For "0-3,5,7-8" the ranges add 4, 1 and 2, giving 7. An empty list counts as 0.
    int32_t count = 0;
    std::istringstream ranges(list);
    std::string range;
    while (std::getline(ranges, range, ',')) {
        int first = 0, last = 0;
        if (std::sscanf(range.c_str(), "%d-%d", &first, &last) == 2 && last >= first)
            count += last - first + 1;
        else if (std::sscanf(range.c_str(), "%d", &first) == 1)
            count += 1;
        else {
            // A malformed entry voids the whole count, and errno is set here because a failed
            // parse is not a system error that would set it.
            errno = EINVAL;
            return std::nullopt;
        }
    }
    return count;
}

std::optional<int32_t> logicalCpuCount() {
    const std::optional<std::string> possible = readValue("/sys/devices/system/cpu/possible");
    return possible ? cpuListCount(*possible) : std::nullopt;
}

// Distinct (package, core) pairs among the CPUs whose topology the kernel shows.
std::optional<int32_t> physicalCoreCount() {
    const std::optional<int32_t> logical = logicalCpuCount();
    if (!logical)
        return std::nullopt;
    // Core ids repeat across packages, so the pair is the key. Hardware threads of one core share
    // a pair and collapse: four CPUs showing (0,0), (0,1), (0,0), (0,1) count as 2 cores.
    std::set<std::pair<std::string, std::string>> cores;
    for (int32_t cpu = 0; cpu < *logical; ++cpu) {
        const std::string topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        const std::optional<std::string> package = readValue(topology + "physical_package_id");
        const std::optional<std::string> core = readValue(topology + "core_id");
        // A CPU lacking either file is skipped, without failing the count.
        if (package && core)
            cores.emplace(*package, *core);
    }
    if (cores.empty()) {
        errno = ENOENT;
        return std::nullopt;
    }
    return static_cast<int32_t>(cores.size());
}

std::optional<utsname> unameFacts() {
    utsname names{};
    if (uname(&names) != 0)
        return std::nullopt;
    return names;
}

}  // namespace

std::optional<std::string> klcrash_system_fact_text(const char* name) {
    const std::string key = name;
    if (key == "kern.osrelease" || key == "kern.osversion") {
        const std::optional<utsname> names = unameFacts();
        if (!names)
            return std::nullopt;
        return key == "kern.osrelease" ? names->release : names->version;
    }
    if (key == "hw.model") {
        // The device tree is tried only when the DMI entry cannot be read, which is usual on
        // boards without such firmware tables.
        if (std::optional<std::string> product = readValue("/sys/class/dmi/id/product_name"))
            return product;
        return readValue("/proc/device-tree/model");
    }
    errno = ENOENT;
    return std::nullopt;
}

bool klcrash_system_fact_int32(const char* name, int32_t* value) {
    const std::string key = name;
    // Stays empty unless a branch finds an answer, so every failure ends at the one check below
    // and value is written only on success.
    std::optional<int32_t> fact;
    if (key == "hw.cputype" || key == "hw.cpusubtype") {
        const std::optional<utsname> names = unameFacts();
        const std::optional<MachCpu> cpu = names ? machCpuOf(names->machine) : std::nullopt;
        // A failed uname and an unrecognised machine name are both reported as ENOENT.
        if (cpu)
            fact = key == "hw.cputype" ? cpu->type : cpu->subtype;
        else
            errno = ENOENT;
    } else if (key == "hw.logicalcpu_max") {
        fact = logicalCpuCount();
    } else if (key == "hw.physicalcpu_max") {
        fact = physicalCoreCount();
    } else {
        errno = ENOENT;
    }
    if (!fact)
        return false;
    *value = *fact;
    return true;
}
