/*
 * Tests the buffer that keeps the latest exception steps within a byte budget, and the writer that
 * puts those steps and the event context into one JSON document. Both report through a callback
 * given at construction, and the tests record these calls to check their content, number and
 * order. The sizes that drive eviction are those of the steps' compact JSON, which stepOfSize
 * produces to the byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "DideDor/errors/exception_steps.h"

namespace didedor {
namespace {

// A step whose compact JSON is exactly `bytes` long (at least 36).
nlohmann::json stepOfSize(int64_t bytes, const std::string& tag = "m") {
    nlohmann::json step = {{"$message", tag}, {"$timestamp", 1}};
    const auto base =
        static_cast<int64_t>(step.dump().size()) + static_cast<int64_t>(std::string(",\"p\":\"\"").size());
    // With a one-letter tag the base is 31 + 7 = 38 bytes, so a step of 40 gets two x. A size
    // below the base would turn negative and become a huge length in the cast.
    step["p"] = std::string(static_cast<size_t>(bytes - base), 'x');
    EXPECT_EQ(static_cast<int64_t>(step.dump().size()), bytes);
    return step;
}

std::vector<std::string> messages(const std::vector<nlohmann::json>& steps) {
    std::vector<std::string> result;
    for (const nlohmann::json& step : steps) {
        result.push_back(step.at("$message"));
    }
    return result;
}

TEST(ExceptionStepsBuffer, TheBudgetEvictsOldestFirstAndNeverTheNewest) {
    std::vector<std::vector<std::string>> notified;
    DideDorExceptionStepsBuffer buffer(100, [&](const auto& steps) { notified.push_back(messages(steps)); });
    EXPECT_TRUE(buffer.add(stepOfSize(40, "a")));
    EXPECT_TRUE(buffer.add(stepOfSize(40, "b")));
    // The total would be 40 + 40 + 50 = 130, so "a" is evicted and 90 bytes remain.
    EXPECT_TRUE(buffer.add(stepOfSize(50, "c")));
    EXPECT_EQ(messages(buffer.snapshot()), (std::vector<std::string>{"b", "c"}));
    // A step that fills the budget exactly is accepted and pushes out all the others.
    EXPECT_TRUE(buffer.add(stepOfSize(100, "d")));
    EXPECT_EQ(messages(buffer.snapshot()), (std::vector<std::string>{"d"}));
    // One byte over the budget is refused before anything is evicted, and without a notification.
    EXPECT_FALSE(buffer.add(stepOfSize(101, "e")));
    EXPECT_EQ(notified, (std::vector<std::vector<std::string>>{{"a"}, {"a", "b"}, {"b", "c"}, {"d"}}));

    buffer.close();
    EXPECT_TRUE(buffer.snapshot().empty());
    // After the close a step is refused silently. The fifth and last notification is the empty
    // list sent by the close.
    EXPECT_FALSE(buffer.add(stepOfSize(40, "f")));
    EXPECT_EQ(notified.back(), std::vector<std::string>{});
    EXPECT_EQ(notified.size(), 5U);
}

TEST(ExceptionStepsBuffer, MalformedStepsAndEmptyBudgetsAreRefusedSilently) {
    int notifications = 0;
    DideDorExceptionStepsBuffer buffer(1000, [&](const auto&) { ++notifications; });
    // The message must be a non-empty string. The timestamp may be a number or a string, but not a
    // boolean.
    const nlohmann::json refused[] = {
        {{"$message", "no time"}},
        {{"$message", ""}, {"$timestamp", 1}},
        {{"$message", 7}, {"$timestamp", 1}},
        {{"$message", "m"}, {"$timestamp", true}},
        nlohmann::json::array(),
    };
    for (const nlohmann::json& step : refused) {
        EXPECT_FALSE(buffer.add(step)) << step.dump();
    }
    EXPECT_TRUE(buffer.add({{"$message", "opened editor"}, {"$timestamp", "2026-12-12T10:00:00.000Z"}}));
    EXPECT_EQ(notifications, 1);

    for (const int64_t budget : {0, -5}) {
        DideDorExceptionStepsBuffer empty(budget, nullptr);
        EXPECT_FALSE(empty.add({{"$message", "m"}, {"$timestamp", 1}}));
    }
}

TEST(ExceptionStepsBuffer, ConcurrentAddsNotifyInTheOrderOfTheChanges) {
    // Has no lock of its own, so the test relies on the buffer running its callback for one change
    // at a time.
    std::vector<size_t> sizes;
    // A budget of 1 MiB is far more than 200 short steps need, so nothing is evicted and each add
    // makes the list longer by one.
    DideDorExceptionStepsBuffer buffer(1 << 20, [&](const auto& steps) { sizes.push_back(steps.size()); });
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&buffer, thread] {
            for (int step = 0; step < 50; ++step) {
                buffer.add({{"$message", std::to_string(thread)}, {"$timestamp", step}});
                (void)buffer.snapshot();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(sizes.size(), 200U);
    for (size_t index = 0; index < sizes.size(); ++index) {
        // Sizes must read 1, 2, 3 up to 200. Notifications sent out of step with the changes would
        // show up as a swapped pair.
        EXPECT_EQ(sizes[index], index + 1);
    }
}

TEST(CrashCustomDataWriter, TheDocumentIsRewrittenWholeAndTheStepsWin) {
    std::vector<nlohmann::json> written;
    DideDorCrashCustomDataWriter writer(
        [&](const std::string& bytes) { written.push_back(nlohmann::json::parse(bytes)); });
    const nlohmann::json step = {{"$message", "sync started"}, {"$timestamp", 5}};
    writer.updateSteps({step});
    EXPECT_EQ(written.back(), (nlohmann::json{{"$exception_steps", {step}}}));

    // The context brings a key of the same name as the steps, and the steps given earlier must
    // replace it in the document.
    writer.updateContext({{"distinct_id", "u1"},
                          {"event_properties", {{"$session_id", "s1"}}},
                          {"$exception_steps", "from the context"}});
    EXPECT_EQ(written.back(), (nlohmann::json{{"distinct_id", "u1"},
                                              {"event_properties", {{"$session_id", "s1"}}},
                                              {"$exception_steps", {step}}}));

    const size_t before = written.size();
    // The lone byte E9 is no valid UTF-8 and cannot be serialised. The update is given up without
    // a write or an exception, so the last document written stands.
    writer.updateContext({{"distinct_id", "caf\xE9"}});
    EXPECT_EQ(written.size(), before);
}

}  // namespace
}  // namespace didedor
