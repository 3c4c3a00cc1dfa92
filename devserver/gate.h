#pragma once
// The waits a handler may make (pacing, scripted delays, stalls), all cut short when the server
// stops so that stopping never waits for them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tavlen::devserver {

class Gate {
public:
    // False when the server is stopping.
    bool waitFor(std::chrono::milliseconds duration);
    // Waits until releaseStalls() is called (a stalled stream, a held answer). False when the
    // server is stopping or clientLeft() says the client went away (asked every few milliseconds).
    bool waitForRelease(const std::function<bool()>& clientLeft);

    // Lets every waiting stall go on; when none is waiting yet, the next one passes at once, so
    // a test may release a stall it cannot see begin.
    void releaseStalls();
    void close();  // every wait ends at once, and later ones do not begin
    void open();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    std::uint64_t releases_ = 0;
    int waiting_ = 0;
    bool releasedEarly_ = false;
};

}  // namespace tavlen::devserver
