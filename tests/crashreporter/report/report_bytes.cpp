#include "tests/crashreporter/report/report_bytes.h"

#include "tests/crashreporter/report/report_samples.h"

namespace klcrash::test::bytes {
namespace {

Bytes packed(uint32_t id, klcrash_writer_field_type type, const void* value) {
    return writtenBytes([&](klcrash_async_file* file) { klcrash_writer_pack(file, id, type, value); });
}

}  // namespace

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes result;
    for (const Bytes& part : parts)
        result.insert(result.end(), part.begin(), part.end());
    return result;
}

Bytes u32(uint32_t id, uint32_t value) {
    return packed(id, KLCRASH_FIELD_UINT32, &value);
}
Bytes u64(uint32_t id, uint64_t value) {
    return packed(id, KLCRASH_FIELD_UINT64, &value);
}
Bytes i32(uint32_t id, int32_t value) {
    return packed(id, KLCRASH_FIELD_INT32, &value);
}
Bytes i64(uint32_t id, int64_t value) {
    return packed(id, KLCRASH_FIELD_INT64, &value);
}
Bytes boolean(uint32_t id, bool value) {
    return packed(id, KLCRASH_FIELD_BOOL, &value);
}
Bytes text(uint32_t id, const std::string& value) {
    return packed(id, KLCRASH_FIELD_STRING, value.c_str());
}

Bytes message(uint32_t id, const Bytes& body) {
    const klcrash_writer_bytes value{body.size(), body.data()};
    return packed(id, KLCRASH_FIELD_BYTES, &value);
}

Bytes reportFile(const Bytes& message) {
    Bytes file{'k', 'l', 'c', 'r', 'a', 's', 'h', 1};
    file.insert(file.end(), message.begin(), message.end());
    return file;
}

Bytes systemInfo(int32_t architecture) {
    return message(1, cat({text(2, "6.1"), i32(3, architecture), i64(4, 0)}));
}
Bytes applicationInfo() {
    return message(2, cat({text(1, "id"), text(2, "1")}));
}
Bytes thread() {
    return message(3, cat({u32(1, 0), boolean(3, true)}));
}
Bytes image(uint64_t base, uint64_t size) {
    return message(4, cat({u64(1, base), u64(2, size), text(3, "/bin/x")}));
}
Bytes signal(const Bytes& extra) {
    return message(6, cat({text(1, "SIGSEGV"), text(2, "SEGV_MAPERR"), u64(3, 0), extra}));
}

}  // namespace klcrash::test::bytes
