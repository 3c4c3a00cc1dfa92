#pragma once

#include "crashreporter/report/writer_pack.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Hand-built report messages, field by field, for reports the encoder would never write.
namespace klcrash::test::bytes {

using Bytes = std::vector<uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts);
Bytes u32(uint32_t id, uint32_t value);
Bytes u64(uint32_t id, uint64_t value);
Bytes i32(uint32_t id, int32_t value);
Bytes i64(uint32_t id, int64_t value);
Bytes boolean(uint32_t id, bool value);
Bytes text(uint32_t id, const std::string& value);
Bytes message(uint32_t id, const Bytes& body);

/// "klcrash", version 1, then the message.
Bytes reportFile(const Bytes& message);

// Sections of a minimal valid report.
Bytes systemInfo(int32_t architecture = 1);
Bytes applicationInfo();
Bytes thread();
Bytes image(uint64_t base = 0x1000, uint64_t size = 0x100);
Bytes signal(const Bytes& extra = {});

}  // namespace klcrash::test::bytes
