/*
 * Exercises a buffered writer over a file descriptor and a set of byte and string routines. The
 * writer tests put a temporary file or a pipe end behind a klcrash_async_file, then look at return
 * values, counters and the size on disk to see when bytes leave the buffer. Each goes from init
 * through writes to close, and takes its size readings before close. The byte tests compare
 * results with hand-worked values, or with std::string making the same edit.
 */
#include "crashreporter/memory/async_bytes.h"
#include "crashreporter/memory/async_file.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

// An async file over an anonymous temporary file, so the test can see what reached the descriptor.
class AsyncFile : public ::testing::Test {
protected:
    void SetUp() override {
        stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        // dup gives the file under test a descriptor number of its own, but both numbers share one
        // open file and one offset. The fclose in TearDown closes the stream's number and leaves
        // fd alone.
        fd = dup(fileno(stream));
    }
    void TearDown() override { std::fclose(stream); }

    // Seeking to the end returns the size but also moves the offset that later writes use. The
    // bytes are written in sequence, so that offset is already the end.
    off_t on_disk() const { return lseek(fd, 0, SEEK_END); }

    std::FILE* stream = nullptr;
    int fd = -1;
    klcrash_async_file file{};
};

TEST_F(AsyncFile, LimitRejectsTheWriteThatWouldPassIt) {
    klcrash_async_file_init(&file, fd, 100);
    const std::vector<unsigned char> bytes(60, 'x');
    EXPECT_TRUE(klcrash_async_file_write(&file, bytes.data(), bytes.size()));
    // 60 + 60 = 120 would pass the limit of 100, so the write is refused whole and the count stays
    // at 60. The later 40 bytes bring it to exactly 100, which is still allowed.
    EXPECT_FALSE(klcrash_async_file_write(&file, bytes.data(), bytes.size()));
    EXPECT_EQ(file.total_bytes, 60u);
    EXPECT_FALSE(file.descriptor_failed);  // a write refused at the limit leaves no gap
    EXPECT_TRUE(klcrash_async_file_write(&file, bytes.data(), 40));
    EXPECT_TRUE(klcrash_async_file_close(&file));
}

TEST_F(AsyncFile, SmallWritesWaitInTheBufferAndLargeOnesGoStraightThrough) {
    klcrash_async_file_init(&file, fd, 0);
    const std::vector<unsigned char> bytes(257, 'y');
    ASSERT_TRUE(klcrash_async_file_write(&file, bytes.data(), 256));
    EXPECT_EQ(on_disk(), 0);
    ASSERT_TRUE(klcrash_async_file_write(&file, bytes.data(), 1));
    EXPECT_EQ(on_disk(), 256);  // the full buffer went out first
    ASSERT_TRUE(klcrash_async_file_write(&file, bytes.data(), 257));
    // The one byte still waiting goes out along with the 257, so the file holds 514 bytes before
    // any flush or close.
    EXPECT_EQ(on_disk(), 256 + 1 + 257);
    EXPECT_EQ(file.total_bytes, 0u);  // counted only under a limit
    EXPECT_TRUE(klcrash_async_file_close(&file));
}

TEST_F(AsyncFile, FailuresOfTheDescriptorAreReported) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    close(pipe_fds[1]);
    klcrash_async_file_init(&file, pipe_fds[0], 0);  // a read end refuses writes
    EXPECT_TRUE(klcrash_async_file_write(&file, "abc", 3));
    EXPECT_FALSE(klcrash_async_file_flush(&file));
    EXPECT_TRUE(klcrash_async_file_flush(&file));  // the failed bytes were dropped
    EXPECT_TRUE(file.descriptor_failed);           // and the file misses them for good
    EXPECT_EQ(klcrash_async_write_all(pipe_fds[0], "abc", 3), -1);
    EXPECT_EQ(klcrash_async_write_all(pipe_fds[0], "abc", 0), 0);
    EXPECT_TRUE(klcrash_async_file_write(&file, "abc", 3));
    EXPECT_FALSE(klcrash_async_file_close(&file));
    // The file was set up on the pipe's read end, so the fixture's own duplicate is closed by hand
    // here.
    close(fd);
}

TEST(AsyncBytes, ComparisonsUseUnsignedBytesAndStopAtTheBound) {
    struct Case {
        const char* a;
        const char* b;
        size_t n;
        int full;
        int bounded;
    };
    // "\xff" against "\x01" gives 255 - 1 = 0xfe, where signed bytes would give -2. "ab" against
    // "abc" ends on the terminator, 0 - 'c'. A bound of 2 hides the difference between "abc" and
    // "abd", and a NUL ends the comparison even when the bound reaches past it.
    const Case cases[] = {
        {"abc", "abc", 10, 0, 0},        {"abc", "abd", 2, -1, 0},        {"ab", "abc", 3, -'c', -'c'},
        {"\xff", "\x01", 1, 0xfe, 0xfe}, {"same\0x", "same\0y", 6, 0, 0}, {"x", "y", 0, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(klcrash_async_compare_strings(c.a, c.b), c.full) << c.a << " vs " << c.b;
        EXPECT_EQ(klcrash_async_compare_strings_n(c.a, c.b, c.n), c.bounded) << c.a << " vs " << c.b;
    }
}

TEST(AsyncBytes, CopyAndFillTouchExactlyNBytes) {
    std::string target = "0123456789";
    klcrash_async_copy_bytes(target.data() + 2, "abc", 3);
    klcrash_async_fill_bytes(target.data() + 6, '-', 2);
    klcrash_async_fill_bytes(target.data(), '!', 0);
    EXPECT_EQ(target, "01abc5--89");
    EXPECT_EQ(klcrash_async_string_length("four"), 4u);
}

// Aligned words go a word at a time, everything else byte by byte: every mix of alignments and
// lengths copies exactly its bytes.
TEST(AsyncBytes, CopyIsExactForEveryAlignmentAndLength) {
    // The largest offset plus the largest length is 8 + 24 = 32 of 40 bytes, so untouched dots
    // remain behind each copy to reveal an overrun. No source byte equals '.', so a missing byte
    // shows as well.
    alignas(8) char source[40];
    for (size_t i = 0; i < sizeof source; ++i)
        source[i] = static_cast<char>('A' + i);
    for (size_t from = 0; from < 9; ++from) {
        for (size_t to = 0; to < 9; ++to) {
            for (size_t n = 0; n <= 24; ++n) {
                alignas(8) char target[40];
                std::fill(std::begin(target), std::end(target), '.');
                std::string expected(target, sizeof target);
                expected.replace(to, n, source + from, n);
                klcrash_async_copy_bytes(target + to, source + from, n);
                EXPECT_EQ(std::string(target, sizeof target), expected) << from << " " << to << " " << n;
            }
        }
    }
}

}  // namespace
