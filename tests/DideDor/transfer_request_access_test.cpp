// Guarded access to a transfer's current request: replacement only under its one key, failures
// as results, and whole requests for readers while others replace it and libcurl runs the
// transfer against the service double.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DideDor/transport/http_transfer.h"
#include "DideDor/transport/url_session_task_safe_access.h"
#include "tests/DideDor/api_test_support.h"

namespace didedor::testing {
namespace {

using Access = DDURLSessionTaskSafeAccess;

DideDorHttpRequest requestFor(const std::string& base, int generation) {
    DideDorHttpRequest request;
    request.url = base + "/generation/" + std::to_string(generation);
    request.headers = {{"X-Generation", std::to_string(generation)}};
    return request;
}

// A request is whole when its address and header come from the same replacement.
bool isWhole(const DideDorHttpRequest& request) {
    const auto generation = request.value("X-Generation");
    return generation && request.url.ends_with("/generation/" + *generation);
}

TEST(TransferRequestAccess, ReplacesTheCurrentRequestOnlyUnderItsKey) {
    struct Case {
        std::string key;
        bool replaced;
    };
    const Case cases[] = {
        {"currentRequest", true}, {"originalRequest", false}, {"CurrentRequest", false}, {"", false}};
    ASSERT_NE(libcurl(), nullptr) << libcurlError();
    for (const Case& test : cases) {
        SCOPED_TRACE("key \"" + test.key + "\"");
        DideDorHttpTransfer transfer(*libcurl(), requestFor("http://127.0.0.1:9", 1), "", {});
        EXPECT_EQ(Access::setCurrentRequest(requestFor("http://127.0.0.1:9", 2), transfer, test.key),
                  test.replaced);
        const auto current = Access::currentRequestFromTask(transfer);
        ASSERT_TRUE(current);
        EXPECT_EQ(current->value("X-Generation"), test.replaced ? "2" : "1");
    }
}

// Stands for a transfer that raises on every access.
struct RaisingTask {
    DideDorHttpRequest currentRequest() const { throw std::runtime_error("reading failed"); }
    void setValue(const DideDorHttpRequest&, std::string_view) { throw std::length_error("refused"); }
};

TEST(TransferRequestAccess, AnExceptionOfTheTaskBecomesTheFailureResult) {
    RaisingTask task;
    EXPECT_FALSE(Access::currentRequestFromTask(task));
    EXPECT_FALSE(
        Access::setCurrentRequest(DideDorHttpRequest{}, task, DideDorHttpTransfer::kCurrentRequestKey));
}

class TransferRequestAccessRace : public ApiTest {};

TEST_F(TransferRequestAccessRace, ReadersSeeWholeRequestsWhileOthersReplaceThemDuringTheTransfer) {
    constexpr int kReplacers = 4;
    constexpr int kReaders = 4;
    constexpr int kReplacementsEach = 400;
    // Keeps the transfer running while the other threads work on its request.
    auto slowAnswer = delayedBy(std::chrono::milliseconds(100));
    slowAnswer.status = 200;
    server.control().script("/generation/0", {slowAnswer});
    const LibcurlFunctions* curl = libcurl();
    ASSERT_NE(curl, nullptr) << libcurlError();
    DideDorHttpTransfer transfer(*curl, requestFor(server.baseUrl(), 0), "", {});

    std::atomic<int> replacersDone{0};
    std::atomic<int> tornReads{0};
    std::atomic<int> failedAccesses{0};
    std::vector<std::thread> threads;
    CURLcode result = CURLE_OK;
    threads.emplace_back([&] { result = curl->easy_perform(transfer.handle()); });
    for (int replacer = 0; replacer < kReplacers; ++replacer) {
        threads.emplace_back([&, replacer] {
            for (int round = 0; round < kReplacementsEach; ++round) {
                const auto request = requestFor(server.baseUrl(), 1 + replacer * kReplacementsEach + round);
                if (!Access::setCurrentRequest(request, transfer, DideDorHttpTransfer::kCurrentRequestKey)) {
                    ++failedAccesses;
                }
            }
            ++replacersDone;
        });
    }
    for (int reader = 0; reader < kReaders; ++reader) {
        threads.emplace_back([&] {
            while (replacersDone < kReplacers) {
                const auto current = Access::currentRequestFromTask(transfer);
                if (!current) {
                    ++failedAccesses;
                } else if (!isWhole(*current)) {
                    ++tornReads;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    EXPECT_EQ(tornReads, 0);
    EXPECT_EQ(failedAccesses, 0);
    // The request on the wire is the one the transfer was made with; the replacements change
    // only what a redirect would continue from.
    const auto response = transfer.response(result);
    ASSERT_TRUE(response) << curl->easy_strerror(result);
    EXPECT_EQ(response->statusCode, 200);
    const auto arrived = server.control().requests();
    ASSERT_FALSE(arrived.empty());
    EXPECT_EQ(arrived.back().path, "/generation/0");
    const auto last = Access::currentRequestFromTask(transfer);
    ASSERT_TRUE(last);
    EXPECT_TRUE(isWhole(*last));
    EXPECT_NE(last->value("X-Generation"), "0");
}

}  // namespace
}  // namespace didedor::testing
