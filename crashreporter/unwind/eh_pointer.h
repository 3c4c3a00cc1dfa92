#pragma once

#include "crashreporter/unwind/dwarf_stream.h"

#include <cstdint>

// Reads pointers written in a DW_EH_PE encoding: the low four bits give the value's format, bits
// 4-6 what it is relative to, bit 7 that it points at the value. The bases a pointer may be
// relative to are set by whoever knows them; one that is needed but unset gives KLCRASH_ENOTSUP.
// T is the address width of the image (uint32_t or uint64_t). Async-signal-safe.

namespace klcrash::async {

constexpr uint8_t dw_eh_pe_omit = 0xFF;
constexpr uint8_t dw_eh_pe_absptr = 0x00;
constexpr uint8_t dw_eh_pe_format_mask = 0x0F;

template <typename T>
class gnu_ehptr_reader {
public:
    explicit gnu_ehptr_reader(const klcrash_async_byteorder* byteorder) : byteorder_(byteorder) {}

    /// The frame section's task address and its address in the image, for aligned pointers.
    void set_frame_section_base(uint64_t task_address, uint64_t vm_address);
    void set_text_base(uint64_t address) { text_ = {true, address}; }
    void set_data_base(uint64_t address) { data_ = {true, address}; }
    void set_function_base(uint64_t address) { function_ = {true, address}; }

    /// Reads one pointer at the stream's position and moves past it. An omitted encoding (0xFF)
    /// gives KLCRASH_ENOTFOUND and reads nothing.
    klcrash_error_t read(klcrash_async_dwarf_opstream* stream, uint8_t encoding, uint64_t* result) const;

private:
    struct base {
        bool set = false;
        uint64_t address = 0;
    };
    klcrash_error_t base_for(const klcrash_async_dwarf_opstream* stream, uint8_t application,
                             uint64_t* address) const;

    const klcrash_async_byteorder* byteorder_;
    base frame_task_;
    base frame_vm_;
    base text_;
    base data_;
    base function_;
};

extern template class gnu_ehptr_reader<uint32_t>;
extern template class gnu_ehptr_reader<uint64_t>;

}  // namespace klcrash::async
