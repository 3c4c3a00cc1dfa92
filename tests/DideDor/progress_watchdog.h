// A watchdog for tests that run many threads against one object: each thread reports the step
// it is in, and when one step lasts longer than the limit the watchdog prints every thread that
// is stuck, with the step it is stuck in, and aborts the process. A deadlocked test then fails
// with the names of the threads involved instead of hanging until the test runner's timeout.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace didedor::testing {

class ProgressWatchdog {
public:
    using Clock = std::chrono::steady_clock;

    // One watched thread. Steps are names of string literals or other static texts.
    class Participant {
    public:
        explicit Participant(std::string name) : name_(std::move(name)) {}

        // The time first: whoever sees the new step also sees when it began.
        void beginStep(const char* step) {
            startedAt_.store(Clock::now().time_since_epoch().count());
            step_.store(step);
        }
        void endStep() {
            step_.store(nullptr);
            ++steps_;
        }
        uint64_t steps() const { return steps_.load(); }

    private:
        friend class ProgressWatchdog;
        const std::string name_;
        std::atomic<const char*> step_{nullptr};
        std::atomic<Clock::rep> startedAt_{0};
        std::atomic<uint64_t> steps_{0};
    };

    // Runs `step` as one step of `participant`.
    template <typename Step>
    static void watched(Participant& participant, const char* name, Step&& step) {
        participant.beginStep(name);
        step();
        participant.endStep();
    }

    explicit ProgressWatchdog(Clock::duration limit) : limit_(limit), thread_([this] { watch(); }) {}
    ~ProgressWatchdog() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    ProgressWatchdog(const ProgressWatchdog&) = delete;
    ProgressWatchdog& operator=(const ProgressWatchdog&) = delete;

    // Participants live as long as the watchdog; enrol them before their threads start.
    Participant& enrol(std::string name) {
        std::lock_guard lock(mutex_);
        return participants_.emplace_back(std::move(name));
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        const auto tick = std::chrono::duration_cast<Clock::duration>(limit_ / 10);
        while (!changed_.wait_for(lock, tick, [this] { return stopping_; })) {
            if (reportStuck()) {
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    // Prints each participant whose current step has lasted longer than the limit.
    bool reportStuck() const {
        const auto now = Clock::now();
        bool stuck = false;
        for (const Participant& participant : participants_) {
            const char* step = participant.step_.load();
            const Clock::time_point startedAt{Clock::duration(participant.startedAt_.load())};
            if (step != nullptr && now - startedAt > limit_) {
                const auto seconds = std::chrono::duration<double>(now - startedAt).count();
                std::fprintf(stderr, "stuck: %s in %s for %.1f s (after %llu steps)\n",
                             participant.name_.c_str(), step, seconds,
                             static_cast<unsigned long long>(participant.steps()));
                stuck = true;
            }
        }
        return stuck;
    }

    const Clock::duration limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    // A deque keeps the participants where they are while more are enrolled.
    std::deque<Participant> participants_;
    std::thread thread_;
};

}  // namespace didedor::testing
