/*
 * Gives parsers bounds-checked reads over a range of this process's memory. Init finds how much of
 * the range is readable and records the bounds; each read then goes through remap, which turns a
 * task address into a local pointer once verify has accepted the whole range. The bytes are copied
 * out and, for multi-byte values, passed through the byte-order table. Readability is tested only
 * in init, so the pages must stay mapped and readable while the object is used.
 */
#include "crashreporter/memory/mobject.h"

#include "crashreporter/memory/async_bytes.h"

namespace {

template <typename T>
klcrash_error_t read_raw(const klcrash_async_mobject* object, uint64_t task_address, int64_t offset,
                         T* value) {
    const void* source = klcrash_async_mobject_remap(object, task_address, offset, sizeof(T));
    if (source == nullptr) {
        return KLCRASH_EINVAL;
    }
    // Copied as bytes because the source address may not be aligned for T.
    klcrash_async_copy_bytes(value, source, sizeof(T));
    return KLCRASH_ESUCCESS;
}

template <typename T>
klcrash_error_t read_swapped(const klcrash_async_mobject* object, const klcrash_async_byteorder* byteorder,
                             uint64_t task_address, int64_t offset, T* value) {
    // Holds the unswapped value, so that the caller's variable changes only on success.
    T raw = 0;
    const klcrash_error_t status = read_raw(object, task_address, offset, &raw);
    if (status == KLCRASH_ESUCCESS) {
        *value = klcrash_async_swap(byteorder, raw);
    }
    return status;
}

}  // namespace

klcrash_error_t klcrash_async_mobject_init(klcrash_async_mobject* object, klcrash_async_task_t task,
                                           uint64_t task_address, uint64_t length, bool require_full) {
    if (!klcrash_async_task_is_self(task)) {
        return KLCRASH_ENOTSUP;
    }
    // The masks rely on the page size being a power of two.
    const uint64_t page_mask = klcrash_async_page_size() - 1;
    const uint64_t page_address = task_address & ~page_mask;
    uint64_t end = 0;
    // Refuses lengths that do not fit the signed offset, ranges that run past the address space,
    // and ends so high that rounding up to a whole page would wrap.
    if (length > INT64_MAX || !klcrash_async_add_offset(task_address, static_cast<int64_t>(length), &end) ||
        end > UINT64_MAX - page_mask) {
        return KLCRASH_ENOMEM;
    }
    const uint64_t total = ((end + page_mask) & ~page_mask) - page_address;
    const uint64_t readable = klcrash_async_readable_prefix(task, page_address, total);
    if (readable == 0 || (require_full && readable < total)) {
        return KLCRASH_ENOMEM;
    }
    const uint64_t in_page = task_address - page_address;
    if (readable <= in_page) {
        return KLCRASH_ENOMEM;
    }
    object->task = task;
    object->address = static_cast<uintptr_t>(task_address);
    object->task_address = task_address;
    // Clips the request to the readable window. With 4096-byte pages, a request for 0x20 bytes at
    // 0x1ff0 has in_page 0xff0; if only the first page is readable, 0x1000 - 0xff0 leaves a length
    // of 0x10.
    object->length = length < readable - in_page ? length : readable - in_page;
    object->vm_slide = 0;
    object->vm_address = page_address;
    object->vm_length = readable;
    return KLCRASH_ESUCCESS;
}

uint64_t klcrash_async_mobject_task_address(const klcrash_async_mobject* object) {
    return object->task_address;
}

uint64_t klcrash_async_mobject_length(const klcrash_async_mobject* object) {
    return object->length;
}

klcrash_async_task_t klcrash_async_mobject_task(const klcrash_async_mobject* object) {
    return object->task;
}

bool klcrash_async_mobject_verify(const klcrash_async_mobject* object, uintptr_t local_address,
                                  int64_t offset, uint64_t length) {
    uint64_t start = 0;
    if (!klcrash_async_add_offset(local_address, offset, &start)) {
        return false;
    }
    if (length > UINT64_MAX - start) {
        return false;
    }
    const uint64_t end = start + length;
    // An empty range passes even at the very end of the object, where start equals address +
    // length.
    return start >= object->address && end <= object->address + object->length;
}

void* klcrash_async_mobject_remap(const klcrash_async_mobject* object, uint64_t task_address, int64_t offset,
                                  uint64_t length) {
    const uint64_t local = task_address - static_cast<uint64_t>(object->vm_slide);
    // This check also proves that local + offset stays in range, which the unsigned addition below
    // depends on: a negative offset becomes a large value whose sum comes out right modulo 2^64,
    // so 0x1000 with -8 gives 0xff8.
    if (!klcrash_async_mobject_verify(object, static_cast<uintptr_t>(local), offset, length)) {
        return nullptr;
    }
    return reinterpret_cast<void*>(local + static_cast<uint64_t>(offset));
}

klcrash_error_t klcrash_async_mobject_read_u8(const klcrash_async_mobject* object, uint64_t task_address,
                                              int64_t offset, uint8_t* value) {
    return read_raw(object, task_address, offset, value);
}

klcrash_error_t klcrash_async_mobject_read_u16(const klcrash_async_mobject* object,
                                               const klcrash_async_byteorder* byteorder,
                                               uint64_t task_address, int64_t offset, uint16_t* value) {
    return read_swapped(object, byteorder, task_address, offset, value);
}

klcrash_error_t klcrash_async_mobject_read_u32(const klcrash_async_mobject* object,
                                               const klcrash_async_byteorder* byteorder,
                                               uint64_t task_address, int64_t offset, uint32_t* value) {
    return read_swapped(object, byteorder, task_address, offset, value);
}

klcrash_error_t klcrash_async_mobject_read_u64(const klcrash_async_mobject* object,
                                               const klcrash_async_byteorder* byteorder,
                                               uint64_t task_address, int64_t offset, uint64_t* value) {
    return read_swapped(object, byteorder, task_address, offset, value);
}

// With address and length both zero, later reads fail the bounds check until the object is
// initialised again.
void klcrash_async_mobject_free(klcrash_async_mobject* object) {
    klcrash_async_fill_bytes(object, 0, sizeof(*object));
}
