// DideDorReplayBufferQueue: a temporary store of session-replay events, used instead of the replay
// upload queue while a buffer delegate asks for it. One file per event, named by a lower-case
// version-7 UUID, holding the event's JSON. Buffered events never outlive the process's set-up:
// setup() empties the folder, and nothing here uploads them.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace didedor {

class DideDorReplayBufferQueue {
public:
    explicit DideDorReplayBufferQueue(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Deletes the folder with whatever it holds and creates it again, empty.
    void setup();
    // Writes one event's bytes on the calling thread; a failed write loses that event (and says so
    // in a debug line).
    void add(std::string_view bytes);

    size_t depth() const;
    const std::filesystem::path& folder() const { return folder_; }

private:
    const std::filesystem::path folder_;
    mutable std::mutex itemsLock_;
    std::vector<std::string> items_;
};

}  // namespace didedor
