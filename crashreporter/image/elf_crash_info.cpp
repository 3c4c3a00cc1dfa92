/*
 * Follows the C library's abort text through the task reads, so that a bad pointer gives an error
 * status: the symbol is the address of a pointer variable, the variable holds the block, and the
 * block holds its size and then the text.
 */
#include "crashreporter/image/elf_crash_info.h"

#include "crashreporter/image/elf_symbols.h"

namespace {

// struct abort_msg_s { unsigned int size; char msg[]; }: size counts the whole block.
constexpr uint64_t message_offset = sizeof(uint32_t);

}  // namespace

klcrash_error_t klcrash_async_elf_abort_message(const klcrash_async_elf* image, char* buffer, size_t size,
                                                size_t* length) {
    if (size == 0) {
        return KLCRASH_EINVAL;
    }
    uint64_t variable = 0;
    klcrash_error_t status = klcrash_async_elf_find_symbol_by_name(image, "__abort_msg", &variable);
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    uint64_t block = 0;
    uint32_t block_size = 0;
    status = klcrash_async_task_read(image->task, variable, 0, &block, sizeof(block));
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    // From here on the outputs are a valid empty string, even if a later read fails.
    buffer[0] = 0;
    *length = 0;
    if (block == 0) {
        return KLCRASH_ESUCCESS;
    }
    status = klcrash_async_task_read(image->task, block, 0, &block_size, sizeof(block_size));
    if (status != KLCRASH_ESUCCESS) {
        return status;
    }
    // A block size of 32 leaves 28 bytes of text; one of 4 or less gives 0 instead of wrapping
    // around.
    const uint64_t available = block_size > message_offset ? block_size - message_offset : 0;
    size_t copied = 0;
    // Reading single bytes keeps whatever came before an unreadable one. The + 1 reserves the NUL:
    // a size of 16 takes at most 15 bytes.
    while (copied + 1 < size && copied < available) {
        char byte = 0;
        if (klcrash_async_task_read(image->task, block, static_cast<int64_t>(message_offset + copied), &byte,
                                    1) != KLCRASH_ESUCCESS ||
            byte == 0) {
            break;
        }
        buffer[copied++] = byte;
    }
    buffer[copied] = 0;
    *length = copied;
    return KLCRASH_ESUCCESS;
}
