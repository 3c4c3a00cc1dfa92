#pragma once

#include <cstddef>
#include <cstdint>

// A report file is an 8-byte header followed by one klcrash.CrashReport protobuf message that
// runs to the end of the file:
//   bytes 0-6  "klcrash" (no NUL)
//   byte  7    format version, 1
//   bytes 8-   the message
namespace klcrash::report {

inline constexpr char kMagic[7] = {'k', 'l', 'c', 'r', 'a', 's', 'h'};
inline constexpr uint8_t kFormatVersion = 1;
inline constexpr std::size_t kHeaderSize = 8;

// Largest report file the reader accepts. Reports are written with a 1 MiB limit by default;
// anything far larger is damaged or hostile and is refused before it is parsed.
inline constexpr std::size_t kMaxReportBytes = 16 * 1024 * 1024;

// Heap the decoder may spend on one message. Every decoded element costs a bounded multiple of
// its wire size, so this is reached only by a message built to exhaust memory.
inline constexpr std::size_t kMaxDecodeHeapBytes = 256 * 1024 * 1024;

// Caps on what the reader will spend on one report.
struct DecodeLimits {
    std::size_t maxReportBytes = kMaxReportBytes;
    std::size_t maxHeapBytes = kMaxDecodeHeapBytes;
};

// Frames a writer keeps per thread and per exception backtrace.
inline constexpr std::size_t kMaxFrames = 512;

}  // namespace klcrash::report
