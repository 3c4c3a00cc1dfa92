// Mach CPU type and subtype numbers. Reports name processors by these numbers whatever the image
// format, so this system's ELF images and host facts are described with them too.
#pragma once

#include <cstdint>

namespace klcrash::mach {

constexpr int32_t kCpuArchAbi64 = 0x01000000;
constexpr int32_t kCpuTypeX86 = 7;
constexpr int32_t kCpuTypeX86_64 = kCpuTypeX86 | kCpuArchAbi64;
constexpr int32_t kCpuTypeArm = 12;
constexpr int32_t kCpuTypeArm64 = kCpuTypeArm | kCpuArchAbi64;
constexpr int32_t kCpuTypePowerPC = 18;

constexpr int32_t kCpuSubtypeX86All = 3;
constexpr int32_t kCpuSubtypeArmV6 = 6;
constexpr int32_t kCpuSubtypeArmV7 = 9;
constexpr int32_t kCpuSubtypeArm64All = 0;

// The high byte of a type holds its ABI bits and that of a subtype its capability bits.
constexpr int32_t kCpuTypeFamilyMask = 0x00FFFFFF;
constexpr int32_t kCpuSubtypeMask = 0x00FFFFFF;

}  // namespace klcrash::mach
