#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Named host facts, read in normal context while a report writer is prepared. The names are
// those the report format was designed around; on Linux they are answered from uname(2), /proc
// and /sys:
//   "kern.osrelease"     kernel release              uname release
//   "kern.osversion"     kernel build                uname version
//   "hw.model"           machine model               /sys/class/dmi/id/product_name, or the device tree
//   "hw.cputype"         Mach-O CPU type             uname machine
//   "hw.cpusubtype"      Mach-O CPU subtype          uname machine
//   "hw.physicalcpu_max" physical cores              distinct cores in /sys/devices/system/cpu
//   "hw.logicalcpu_max"  possible logical CPUs       /sys/devices/system/cpu/possible
// Any other name is unknown (ENOENT).

/// The text value of name; nothing, with errno set, when it cannot be read.
std::optional<std::string> klcrash_system_fact_text(const char* name);

/// The 32-bit value of name. False, leaving value untouched and errno set, when it cannot be
/// read.
bool klcrash_system_fact_int32(const char* name, int32_t* value);
