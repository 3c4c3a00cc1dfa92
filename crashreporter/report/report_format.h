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

// What a writer puts into one report at most. The reader refuses reports beyond these counts:
// no writer of ours makes them, so they are damaged or hostile.
inline constexpr std::size_t kMaxFrames = 512;       // per thread and per exception backtrace
inline constexpr std::size_t kMaxRegisters = 128;    // per thread
inline constexpr std::size_t kMaxImageIdBytes = 32;  // an ELF build id is at most this long
inline constexpr std::size_t kMaxMachExceptionCodes = 255;

// Largest report file: the reader refuses anything larger before it is parsed, and the encoder
// never writes more, whatever limit its file has. Reports are written with a 1 MiB limit by
// default; unpacking costs up to about 28 bytes of heap per byte of report (frames of four
// bytes each), so the cap keeps even a hostile file to a few tens of MiB.
inline constexpr std::size_t kMaxReportBytes = 2 * 1024 * 1024;

// Heap the decoder may spend on one message: enough for the densest report within the cap.
inline constexpr std::size_t kMaxDecodeHeapBytes = 64 * 1024 * 1024;

// Caps on what the reader will spend on one report.
struct DecodeLimits {
    std::size_t maxReportBytes = kMaxReportBytes;
    std::size_t maxHeapBytes = kMaxDecodeHeapBytes;
};

}  // namespace klcrash::report
