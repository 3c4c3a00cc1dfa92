/*
 * Checks that version 7 identifiers are unique, ordered and stamped with their time, and that
 * their text form survives parsing. Small helpers cut the 16 bytes into time, counter and
 * remaining bits, so that a test can say which part may change. The thread test uses the shared
 * generator and the real clock; the other generator tests inject a clock they move by hand. The
 * fork helper compares what two processes draw from the same starting state.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "DideDor/core/time_based_epoch_generator.h"

namespace didedor {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer makes every lock and allocation an order of magnitude slower.
constexpr size_t kIdsPerThread = 12'500;
#else
constexpr size_t kIdsPerThread = 125'000;
#endif
constexpr size_t kThreads = 8;

// The first six bytes hold the time with the highest byte first, so shifting by eight per byte
// rebuilds it: 0x01 then 0x02 gives 0x0102.
uint64_t millisecondsOf(const DideDorUuid& uuid) {
    uint64_t value = 0;
    for (int index = 0; index < 6; ++index) {
        value = value << 8 | uuid.bytes[index];
    }
    return value;
}

// The 62 counter bits below the variant bits.
uint64_t counterOf(const DideDorUuid& uuid) {
    // The mask drops the two variant bits and keeps six; seven whole bytes add the other 56.
    uint64_t value = uuid.bytes[8] & 0x3f;
    for (int index = 9; index < 16; ++index) {
        value = value << 8 | uuid.bytes[index];
    }
    return value;
}

uint64_t nowMilliseconds() {
    // The cast cuts off fractions of a millisecond, which lets a reading taken just before an
    // identifier be compared with its stamp by plain <=.
    return static_cast<uint64_t>(
        std::chrono::duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// The 80 bits after the milliseconds, version bits included.
std::vector<uint8_t> entropyOf(const DideDorUuid& uuid) {
    // Version and variant bits are the same in each identifier, so they can't make two of these
    // differ.
    return {uuid.bytes.begin() + 6, uuid.bytes.end()};
}

std::string text(const DideDorUuid& uuid) {
    // The length is passed because the bytes may include zero. std::string compares its characters
    // as unsigned values, so sorting these strings sorts by raw bytes, time first.
    return std::string(reinterpret_cast<const char*>(uuid.bytes.data()), uuid.bytes.size());
}

TEST(TimeBasedEpochGenerator, ThreadsGetDistinctOrderedIdsCarryingTheirCreationTime) {
    std::vector<std::vector<std::string>> perThread(kThreads);
    std::vector<std::thread> threads;
    std::vector<bool> timeMatches(kThreads, true);
    for (size_t thread = 0; thread < kThreads; ++thread) {
        // The index is copied because the loop changes it while earlier threads run; the rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, thread] {
            auto& ids = perThread[thread];
            ids.reserve(kIdsPerThread);
            for (size_t count = 0; count < kIdsPerThread; ++count) {
                const uint64_t before = nowMilliseconds();
                const DideDorUuid uuid = TimeBasedEpochGenerator::shared().v7();
                const uint64_t after = nowMilliseconds();
                const uint64_t stamped = millisecondsOf(uuid);
                // The stamp must lie between two readings of the clock around the call. This
                // relies on the system clock not stepping back during the run, since the generator
                // holds on to the later time. The shifts then check version 7 and the variant bits
                // 10.
                if (stamped < before || stamped > after || (uuid.bytes[6] >> 4) != 7 ||
                    (uuid.bytes[8] >> 6) != 2) {
                    timeMatches[thread] = false;
                }
                ids.push_back(text(uuid));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::unordered_set<std::string> all;
    all.reserve(kThreads * kIdsPerThread);
    for (size_t thread = 0; thread < kThreads; ++thread) {
        EXPECT_TRUE(timeMatches[thread]) << "thread " << thread;
        // is_sorted accepts equal neighbours, so repeats are left to the size of the set below:
        // with 8 threads of 125,000 identifiers, a single repeat would leave 999,999.
        EXPECT_TRUE(std::is_sorted(perThread[thread].begin(), perThread[thread].end()))
            << "thread " << thread;
        all.insert(perThread[thread].begin(), perThread[thread].end());
    }
    EXPECT_EQ(all.size(), kThreads * kIdsPerThread);
}

TEST(TimeBasedEpochGenerator, CountsUpWithinAMillisecondAndDrawsAfreshInTheNext) {
    system_clock::time_point now{milliseconds(1'714'558'830'123)};
    // The clock captures `now` by reference, so changing the variable is all it takes to move the
    // generator's time.
    TimeBasedEpochGenerator generator([&] { return now; });
    const DideDorUuid first = generator.v7();
    const DideDorUuid second = generator.v7();
    EXPECT_EQ(millisecondsOf(first), 1'714'558'830'123u);
    // These eight bytes cover the time, the version and the bits beside it. Within a millisecond
    // they stay put, and only the counter behind them moves.
    EXPECT_EQ(std::vector(first.bytes.begin(), first.bytes.begin() + 8),
              std::vector(second.bytes.begin(), second.bytes.begin() + 8));
    EXPECT_EQ(counterOf(second), counterOf(first) + 1);
    EXPECT_LT(text(first), text(second));

    now += milliseconds(1);
    const DideDorUuid third = generator.v7();
    EXPECT_EQ(millisecondsOf(third), 1'714'558'830'124u);
    // The comparison starts after the time, which differs anyway and would hide bytes that were
    // merely carried over.
    EXPECT_NE(std::vector(second.bytes.begin() + 6, second.bytes.end()),
              std::vector(third.bytes.begin() + 6, third.bytes.end()));
}

TEST(TimeBasedEpochGenerator, AClockThatStepsBackStillGivesIncreasingIds) {
    system_clock::time_point now{milliseconds(1'714'558'830'500)};
    TimeBasedEpochGenerator generator([&] { return now; });
    const DideDorUuid before = generator.v7();
    now -= std::chrono::seconds(2);
    const DideDorUuid after = generator.v7();
    // The clock now reads 828'500, but the stamp stays at the latest time already used, 830'500.
    // The order then comes from the remaining bits.
    EXPECT_EQ(millisecondsOf(after), 1'714'558'830'500u);
    EXPECT_LT(text(before), text(after));
}

// The identifier `generator` gives in a child forked now, and the one it gives in this process
// after the fork.
std::pair<DideDorUuid, DideDorUuid> drawnInChildAndParent(TimeBasedEpochGenerator& generator) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    EXPECT_GE(child, 0);
    // The child leaves through _exit, so it neither returns into the test runner nor flushes
    // output buffers copied from the parent.
    if (child == 0) {
        const DideDorUuid uuid = generator.v7();
        const auto size = static_cast<ssize_t>(uuid.bytes.size());
        ::_exit(::write(fds[1], uuid.bytes.data(), uuid.bytes.size()) == size ? 0 : 1);
    }
    ::close(fds[1]);
    // Both processes start from the same copied generator state, so whichever draws first, a
    // generator unaware of the fork would give the same identifier twice.
    const DideDorUuid inParent = generator.v7();
    DideDorUuid inChild{};
    // The parent has closed its own writing end, so a child that dies early makes this read end
    // with 0 bytes instead of blocking, and the size check below reports it.
    const ssize_t received = ::read(fds[0], inChild.bytes.data(), inChild.bytes.size());
    ::close(fds[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(received, static_cast<ssize_t>(inChild.bytes.size()));
    return {inChild, inParent};
}

// Random bytes are fetched from the kernel many draws at a time: each new millisecond must still
// get bytes no other draw got, in a forked child as in its parent, and a child drawing in the
// millisecond of its parent's last identifier must not count on from the same bytes as the parent.
TEST(TimeBasedEpochGenerator, EveryMillisecondDrawsBytesOfItsOwnAlsoAfterAFork) {
    system_clock::time_point now{milliseconds(1'714'558'830'000)};
    TimeBasedEpochGenerator generator([&] { return now; });
    constexpr size_t kMilliseconds = 100;
    std::set<std::vector<uint8_t>> drawn;
    for (size_t tick = 0; tick < kMilliseconds; ++tick) {
        // The clock moves before each draw, so no two draws share a millisecond and none merely
        // counts on from the last.
        now += milliseconds(1);
        drawn.insert(entropyOf(generator.v7()));
    }
    EXPECT_EQ(drawn.size(), kMilliseconds);

    // The order matters: the second round leaves the clock where the first round's parent drew,
    // which is the case where both processes would otherwise add one to the same counter.
    for (const bool newMillisecond : {true, false}) {
        SCOPED_TRACE(newMillisecond ? "in a new millisecond" : "in the millisecond of the last draw");
        if (newMillisecond) {
            now += milliseconds(1);
        }
        const auto [inChild, inParent] = drawnInChildAndParent(generator);
        // Equal times rule out the clock as the source of the difference, so it has to come from
        // the bits after it.
        EXPECT_EQ(millisecondsOf(inChild), millisecondsOf(inParent));
        EXPECT_NE(entropyOf(inChild), entropyOf(inParent));
    }
}

TEST(DideDorUuid, CanonicalTextRoundTripsInEitherCase) {
    const auto parsed = DideDorUuid::parse("0190A3F2-7B1C-7D2E-8F00-0123456789AB");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->toString(), "0190a3f2-7b1c-7d2e-8f00-0123456789ab");
    EXPECT_EQ(DideDorUuid::parse(parsed->toString()), parsed);
    // In turn: empty, one digit short, a wrong separator, a letter beyond f, and a form in braces.
    for (const char* invalid :
         {"", "0190a3f2-7b1c-7d2e-8f00-0123456789a", "0190a3f2x7b1c-7d2e-8f00-0123456789ab",
          "0190a3f2-7b1c-7d2e-8f00-0123456789ag", "{0190a3f2-7b1c-7d2e-8f00-0123456789a}"}) {
        EXPECT_FALSE(DideDorUuid::parse(invalid)) << invalid;
    }
}

}  // namespace
}  // namespace didedor
