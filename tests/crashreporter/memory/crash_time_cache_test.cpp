#include "crashreporter/memory/pc_table.h"
#include "crashreporter/memory/read_cache.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <memory>

namespace {

TEST(PcTable, ASetKeepsItsTwoMostRecentlyUsedPcs) {
    klcrash::async::pc_table<int, 1> table;  // one set: every PC competes for its two ways
    table.clear();
    EXPECT_EQ(table.find(0x10), nullptr);
    table.claim(0x10) = 1;
    table.claim(0x20) = 2;
    ASSERT_NE(table.find(0x10), nullptr);  // 0x10 is now the more recent
    table.claim(0x30) = 3;
    EXPECT_EQ(table.find(0x20), nullptr);
    ASSERT_NE(table.find(0x10), nullptr);
    EXPECT_EQ(*table.find(0x10), 1);
    ASSERT_NE(table.find(0x30), nullptr);
    EXPECT_EQ(*table.find(0x30), 3);
    // A PC claimed again keeps one entry, and its neighbour stays.
    table.claim(0x30) = 4;
    EXPECT_EQ(*table.find(0x30), 4);
    ASSERT_NE(table.find(0x10), nullptr);
    table.claim(0x10) = 5;
    EXPECT_EQ(*table.find(0x10), 5);
    EXPECT_EQ(*table.find(0x30), 4);
    table.clear();
    EXPECT_EQ(table.find(0x30), nullptr);
}

// Reads through the cache give what reads of the task give, whatever lines they fall in and
// however many lines they pass through: six lines, the last one unreadable.
TEST(ReadCache, ReadsWhatTheTaskGives) {
    constexpr uint64_t kLine = klcrash_async_read_cache::line_size;
    constexpr uint64_t kLines = 6;
    void* mapping = mmap(nullptr, kLines * kLine, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto* bytes = static_cast<unsigned char*>(mapping);
    for (uint64_t i = 0; i < kLines * kLine; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + i / kLine);
    ASSERT_EQ(mprotect(bytes + (kLines - 1) * kLine, kLine, PROT_NONE), 0);
    const auto base = reinterpret_cast<uint64_t>(bytes);

    auto cache = std::make_unique<klcrash_async_read_cache>();
    klcrash_async_read_cache_clear(cache.get());
    const uint64_t offsets[] = {0,         8, kLine - 4,  kLine + 16,    2 * kLine, 3 * kLine + 8,
                                4 * kLine, 8, kLine + 24, 5 * kLine - 4, 5 * kLine, 16};
    for (uint64_t offset : offsets) {
        SCOPED_TRACE(offset);
        uint64_t cached = 0, direct = 0;
        const klcrash_error_t status =
            klcrash_async_read_cache_read(cache.get(), klcrash_async_task_self(), base + offset, &cached, 8);
        EXPECT_EQ(status, klcrash_async_task_read(klcrash_async_task_self(), base + offset, 0, &direct, 8));
        EXPECT_EQ(cached, direct);
    }
    munmap(mapping, kLines * kLine);
}

}  // namespace
