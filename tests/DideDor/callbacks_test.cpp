/*
 * Checks who hears a value and in what order, for a list of subscribed handlers and for a chain of
 * blocks that may change or drop a record. A handler belongs to the token its subscriber holds,
 * while the chain's blocks are set and replaced together. Both must bear being changed from inside
 * their own run, with the change showing from the next run on. Results are read right after each
 * call, so handlers and blocks must have run by the time it returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DideDor/core/before_send_chain.h"
#include "DideDor/core/multicast_callback.h"

namespace didedor {
namespace {

TEST(DideDorMulticastCallback, HandlersLiveExactlyAsLongAsTheirTokens) {
    DideDorMulticastCallback<int> callback;
    std::vector<size_t> counts;
    // Set before the first subscription so that it hears the count rise to 1 as well as fall to 0.
    callback.setOnSubscriberCountChanged([&](size_t count) { counts.push_back(count); });
    std::vector<int> received;
    auto token = callback.subscribe([&](int value) { received.push_back(value); });
    callback.invoke(1);
    token.reset();
    callback.invoke(2);
    EXPECT_EQ(received, std::vector<int>{1});
    EXPECT_EQ(counts, (std::vector<size_t>{1, 0}));
}

TEST(DideDorMulticastCallback, AHandlerMaySubscribeAnotherWhichRunsFromTheNextInvoke) {
    DideDorMulticastCallback<int> callback;
    std::vector<std::string> calls;
    std::shared_ptr<RegistrationToken> inner;
    auto outer = callback.subscribe([&](int value) {
        calls.push_back("outer " + std::to_string(value));
        // Subscribes once only; otherwise each invoke would replace the inner handler's token and
        // so end the earlier subscription.
        if (!inner) {
            inner = callback.subscribe([&](int value) { calls.push_back("inner " + std::to_string(value)); });
        }
    });
    callback.invoke(1);
    EXPECT_EQ(calls, std::vector<std::string>{"outer 1"});
    calls.clear();
    callback.invoke(2);
    EXPECT_EQ(calls.size(), 2u);
}

TEST(DideDorMulticastCallback, ATokenThatOutlivesItsListIsReleasedWithoutEffect) {
    std::shared_ptr<RegistrationToken> token;
    {
        DideDorMulticastCallback<int> callback;
        token = callback.subscribe([](int) {});
    }
    token.reset();  // must not touch the destroyed list
    SUCCEED();
}

struct Record {
    std::string trail;
};

// The mark is copied into the block but the list of calls is held by reference, so the list must
// outlive the chain that holds the block.
BeforeSendBlock<Record> appending(const std::string& mark, std::vector<std::string>& calls) {
    return [&calls, mark](Record record) {
        calls.push_back(mark);
        record.trail += mark;
        return std::optional<Record>(record);
    };
}

TEST(BeforeSendChain, RunsBlocksInOrderAndStopsAtTheFirstDrop) {
    std::vector<std::string> calls;
    BeforeSendChain<Record> chain;
    EXPECT_EQ(chain.run({"x"})->trail, "x") << "a new chain passes records unchanged";

    chain.set({appending("A", calls),
               [&](Record) {
                   calls.push_back("B");
                   return std::optional<Record>();
               },
               appending("C", calls)});
    // B returns an empty optional, which ends the run with no record, so C is never called.
    EXPECT_FALSE(chain.run({""}));
    EXPECT_EQ(calls, (std::vector<std::string>{"A", "B"}));

    calls.clear();
    chain.set({appending("D", calls), appending("E", calls)});
    EXPECT_EQ(chain.run({""})->trail, "DE") << "setting replaces, never appends";
    chain.set({});
    EXPECT_EQ(chain.run({"y"})->trail, "y");
}

TEST(BeforeSendChain, ABlockMayReplaceTheChainWhileRunning) {
    BeforeSendChain<Record> chain;
    chain.set({[&](Record record) {
        // This takes the running block out of the chain, yet its result must still come back from
        // this run.
        chain.set({});
        record.trail += "first";
        return std::optional<Record>(record);
    }});
    EXPECT_EQ(chain.run({""})->trail, "first");
    EXPECT_EQ(chain.run({""})->trail, "") << "the replacement affects later records only";
}

}  // namespace
}  // namespace didedor
