// A UiClock that only moves when the test says so; due calls run in time order as it advances.
#pragma once

#include "ui/kit/UiClock.h"

#include <map>
#include <memory>

namespace tavlen {

// Keeps waiting calls in a map ordered by due time and then by id, so calls due together run in
// the order they were scheduled. Time starts at 1000 and moves only in advance(). The shared
// alive_ flag lets a ScheduledCall that outlives the clock be cancelled without touching it.
class ManualUiClock final : public UiClock {
public:
    Duration now() const override { return now_; }

    ScheduledCall schedule(Duration delay, std::function<void()> call) override {
        const auto id = nextId_++;
        auto fired = std::make_shared<bool>(false);
        pending_.emplace(std::make_pair(now_ + delay, id), [fired, call = std::move(call)] {
            *fired = true;
            call();
        });
        auto alive = alive_;
        return ScheduledCall(
            [this, alive, id] {
                if (*alive) {
                    std::erase_if(pending_, [id](const auto& entry) { return entry.first.second == id; });
                }
            },
            fired);
    }

    void advance(Duration step) {
        const Duration until = now_ + step;
        // The first entry is looked up again each round, so from 1000 a step of 500 also runs a
        // call that one at 1100 schedules for 1300.
        while (!pending_.empty() && pending_.begin()->first.first <= until) {
            auto entry = pending_.extract(pending_.begin());
            now_ = entry.key().first;
            entry.mapped()();
        }
        now_ = until;
    }

    std::size_t pendingCount() const { return pending_.size(); }

    ~ManualUiClock() override { *alive_ = false; }

private:
    Duration now_{1000};
    std::uint64_t nextId_ = 0;
    std::map<std::pair<Duration, std::uint64_t>, std::function<void()>> pending_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavlen
