/*
 * Checks reads of the process's own memory where pages may be missing or protected, along with the
 * error texts and the overflow-checked address sum beneath such reads. The fixture maps three
 * pages with a known byte pattern, and a test then unmaps or protects some of them before it
 * reads. Direct task reads must report why they stopped, while a memory object settles its
 * readable window at init and then answers remaps and reads against that window. Expected
 * multi-byte values assume a little-endian machine.
 */
#include "crashreporter/memory/task_memory.h"
#include "crashreporter/memory/async_error.h"
#include "crashreporter/memory/mobject.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <cstring>

namespace {

// Three fresh pages; the test decides what becomes of each.
class Pages : public ::testing::Test {
protected:
    void SetUp() override {
        page = klcrash_async_page_size();
        void* mapping = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(mapping, MAP_FAILED);
        base = static_cast<unsigned char*>(mapping);
        // Each byte holds the low eight bits of its offset, so expected values follow from the
        // address: a four-byte read at offset 4 sees 04 05 06 07.
        for (uint64_t i = 0; i < 3 * page; ++i) {
            base[i] = static_cast<unsigned char>(i);
        }
    }
    // munmap accepts a range that already has holes, so tests that unmapped the middle page need
    // no cleanup of their own.
    void TearDown() override { munmap(base, 3 * page); }

    uint64_t address(uint64_t offset) const { return reinterpret_cast<uint64_t>(base) + offset; }

    uint64_t page = 0;
    unsigned char* base = nullptr;
};

TEST(AsyncError, TextsCoverTheTableAndEveryOtherCode) {
    const std::pair<int32_t, const char*> cases[] = {
        {KLCRASH_ESUCCESS, "No error"},
        {KLCRASH_OUTPUT_ERR, "Output file can not be opened (or written to)"},
        {KLCRASH_EACCESS, "Access denied"},
        {KLCRASH_EINVALID_DATA, "The input data is in an unknown or invalid format."},
        {10, "Unhandled error code"},
        {-1, "Unhandled error code"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_STREQ(klcrash_async_error_text(code), text) << code;
    }
}

TEST(AsyncError, AddOffsetRejectsWrapBothWays) {
    struct Case {
        uint64_t base;
        int64_t offset;
        bool ok;
        uint64_t sum;
    };
    // The last case shows that a large negative offset is not refused as such: UINT64_MAX - 2^63
    // is 2^63 - 1, which is UINT64_MAX / 2. The same offset from 5 would fall below zero.
    const Case cases[] = {
        {UINT64_MAX, 1, false, 0}, {0, -1, false, 0},        {UINT64_MAX - 1, 1, true, UINT64_MAX},
        {10, -10, true, 0},        {5, INT64_MIN, false, 0}, {UINT64_MAX, INT64_MIN, true, UINT64_MAX / 2},
    };
    for (const Case& c : cases) {
        // The marker value shows that a rejected sum leaves the output as it was.
        uint64_t sum = 12345;
        EXPECT_EQ(klcrash_async_add_offset(c.base, c.offset, &sum), c.ok) << c.base << " + " << c.offset;
        EXPECT_EQ(sum, c.ok ? c.sum : 12345u);
    }
    // A null output is allowed, which lets a caller ask just whether the sum fits.
    EXPECT_TRUE(klcrash_async_add_offset(1, 1, nullptr));
}

TEST_F(Pages, TaskReadTellsUnmappedFromProtectedWithoutFaulting) {
    // The middle page becomes a hole and the last stays mapped without access, so the two kinds of
    // failure can be told apart by their codes.
    ASSERT_EQ(munmap(base + page, page), 0);
    ASSERT_EQ(mprotect(base + 2 * page, page, PROT_NONE), 0);
    const klcrash_async_task_t self = klcrash_async_task_self();
    uint32_t value = 0;

    EXPECT_EQ(klcrash_async_task_read(self, address(0), 4, &value, sizeof value), KLCRASH_ESUCCESS);
    EXPECT_EQ(value, 0x07060504u);
    EXPECT_EQ(klcrash_async_task_read(self, address(page), 0, &value, sizeof value), KLCRASH_ENOTFOUND);
    EXPECT_EQ(klcrash_async_task_read(self, address(2 * page), 0, &value, sizeof value), KLCRASH_EACCESS);
    // A read that starts readable and runs into the hole is judged by the page where it stops.
    EXPECT_EQ(klcrash_async_task_read(self, address(page - 2), 0, &value, sizeof value), KLCRASH_ENOTFOUND);

    // Here the address sum itself wraps, upward and then downward, so the read fails before there
    // is an address to judge, and the output keeps its marker.
    value = 0xAAAAAAAA;
    EXPECT_EQ(klcrash_async_task_read(self, UINT64_MAX, 1, &value, sizeof value), KLCRASH_ENOMEM);
    EXPECT_EQ(klcrash_async_task_read(self, 0, -1, &value, sizeof value), KLCRASH_ENOMEM);
    EXPECT_EQ(value, 0xAAAAAAAAu);
}

TEST_F(Pages, TaskReadsOfWiderValuesApplyTheByteOrder) {
    const klcrash_async_task_t self = klcrash_async_task_self();
    uint16_t v16 = 0;
    uint32_t v32 = 0;
    uint64_t v64 = 0;
    // Offset 1 holds 01 02, which is 0x0201 in native order and 0x0102 reversed. The odd address
    // also covers an unaligned read.
    ASSERT_EQ(klcrash_async_task_read_u16(self, klcrash_async_byteorder_reversed(), address(1), 0, &v16),
              KLCRASH_ESUCCESS);
    ASSERT_EQ(klcrash_async_task_read_u32(self, klcrash_async_byteorder_native(), address(0), 8, &v32),
              KLCRASH_ESUCCESS);
    ASSERT_EQ(klcrash_async_task_read_u64(self, klcrash_async_byteorder_reversed(), address(0), 0, &v64),
              KLCRASH_ESUCCESS);
    EXPECT_EQ(v16, 0x0102u);
    EXPECT_EQ(v32, 0x0B0A0908u);
    EXPECT_EQ(v64, 0x0001020304050607u);
}

TEST_F(Pages, MemoryObjectShrinksToTheReadablePagesUnlessFullIsRequired) {
    ASSERT_EQ(munmap(base + page, page), 0);
    const klcrash_async_task_t self = klcrash_async_task_self();
    klcrash_async_mobject object{};

    // The request runs from offset 16 to 2 * page + 16, but the window must be contiguous. It
    // therefore ends at the hole, with page - 16 bytes, although the third page is readable.
    ASSERT_EQ(klcrash_async_mobject_init(&object, self, address(16), 2 * page, false), KLCRASH_ESUCCESS);
    EXPECT_EQ(klcrash_async_mobject_task_address(&object), address(16));
    EXPECT_EQ(klcrash_async_mobject_length(&object), page - 16);
    klcrash_async_mobject_free(&object);

    EXPECT_EQ(klcrash_async_mobject_init(&object, self, address(16), 2 * page, true), KLCRASH_ENOMEM);
    // Even without the full requirement, init fails when the first byte is unreadable, since no
    // prefix is left to keep.
    EXPECT_EQ(klcrash_async_mobject_init(&object, self, address(page + 8), 8, false), KLCRASH_ENOMEM);
    EXPECT_EQ(klcrash_async_mobject_init(&object, self + 1, address(0), 8, false), KLCRASH_ENOTSUP);
}

TEST_F(Pages, RemapAndReadsStayInsideTheWindow) {
    klcrash_async_mobject object{};
    ASSERT_EQ(klcrash_async_mobject_init(&object, klcrash_async_task_self(), address(100), 50, true),
              KLCRASH_ESUCCESS);
    struct Case {
        int64_t offset;
        uint64_t length;
        bool inside;
    };
    // The window has 50 bytes, so offset 49 leaves room for one byte and not two. In the last case
    // 10 + UINT64_MAX wraps to 9, which a plain comparison of the end with 50 would accept.
    const Case cases[] = {
        {0, 50, true}, {49, 1, true}, {49, 2, false}, {-1, 1, false}, {10, UINT64_MAX, false}};
    for (const Case& c : cases) {
        void* pointer = klcrash_async_mobject_remap(&object, address(100), c.offset, c.length);
        if (c.inside) {
            // The pointer lies in the original pages, so the object exposes the memory in place
            // and not a copy.
            EXPECT_EQ(pointer, base + 100 + c.offset);
        } else {
            EXPECT_EQ(pointer, nullptr) << c.offset << "," << c.length;
        }
    }
    uint32_t value = 0;
    EXPECT_EQ(
        klcrash_async_mobject_read_u32(&object, klcrash_async_byteorder_reversed(), address(100), 4, &value),
        KLCRASH_ESUCCESS);
    // Offset 104 holds 68 69 6A 6B, and the reversed order puts the lowest address in the highest
    // byte.
    EXPECT_EQ(value, 0x68696A6Bu);
    // Four bytes from offset 47 end at 51, one past the window, although the memory there is
    // readable.
    EXPECT_EQ(
        klcrash_async_mobject_read_u32(&object, klcrash_async_byteorder_native(), address(100), 47, &value),
        KLCRASH_EINVAL);
    uint8_t byte = 0;
    // 149 is the last address inside the window, 100 + 50 - 1.
    EXPECT_EQ(klcrash_async_mobject_read_u8(&object, address(149), 0, &byte), KLCRASH_ESUCCESS);
    EXPECT_EQ(byte, 149);
    klcrash_async_mobject_free(&object);
}

}  // namespace
