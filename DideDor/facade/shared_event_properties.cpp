#include "DideDor/facade/shared_event_properties.h"

#include <utility>

#include "DideDor/transport/json_utils.h"

namespace didedor {

namespace {

// Copies kept ready: a burst of as many finds them ready. Outside a spell of preparing, more are
// asked for once half of them went.
constexpr size_t kPreparedCopies = 16;

}  // namespace

SharedEventProperties::SharedEventProperties(DideDorExecutor prepareAhead, DideDorExecutor lookAgainShortly)
    : prepareAhead_(std::move(prepareAhead)), lookAgainShortly_(std::move(lookAgainShortly)) {}

SharedEventProperties::Merged SharedEventProperties::mergedFor(const SharedPropertyReading& reading,
                                                               const Merge& merge) {
    std::unique_lock lock(lock_);
    return mergedLocked(lock, reading, merge);
}

SharedEventProperties::Copy SharedEventProperties::copyFor(const SharedPropertyReading& reading,
                                                           const Merge& merge) {
    Merged merged;
    std::optional<nlohmann::json> prepared;
    bool askForMore = false;
    {
        std::unique_lock lock(lock_);
        merged = mergedLocked(lock, reading, merge);
        wantedSinceLastRound_ = true;
        if (!prepared_.empty()) {
            prepared = std::move(prepared_.back());
            prepared_.pop_back();
        }
        askForMore = takesMoreCopiesLocked();
    }
    if (askForMore) {
        askForMoreCopies();
    }
    return {prepared ? std::move(*prepared) : *merged.properties, merged.approximateBytes,
            std::move(merged.parts)};
}

SharedEventProperties::Merged SharedEventProperties::mergedLocked(std::unique_lock<std::mutex>& lock,
                                                                  const SharedPropertyReading& reading,
                                                                  const Merge& merge) {
    if (merged_ && mergedAtChanges_ == reading.changes && mergedFrom_->sessionId == reading.sessionId) {
        return {merged_, mergedBytes_, mergedFrom_};
    }
    // The sources take their own locks; none of them waits for this one meanwhile.
    lock.unlock();
    const SharedPropertyParts parts = reading.readParts();
    lock.lock();
    return mergedForLocked(parts, merge, reading.changes);
}

SharedEventProperties::Merged SharedEventProperties::mergedForLocked(const SharedPropertyParts& parts,
                                                                     const Merge& merge, uint64_t changes) {
    if (!merged_ || !(parts == *mergedFrom_)) {
        merged_ = std::make_shared<const nlohmann::json>(merge(parts));
        mergedBytes_ = approximateJsonBytes(*merged_);
        mergedFrom_ = std::make_shared<const SharedPropertyParts>(parts);
        prepared_.clear();
    }
    // A reader that read the count before a later one did may leave it older than the parts: the
    // next capture then reads them again, which costs it only the time.
    mergedAtChanges_ = changes;
    return {merged_, mergedBytes_, mergedFrom_};
}

bool SharedEventProperties::takesMoreCopiesLocked() {
    if (!prepareAhead_ || preparing_ || prepared_.size() >= kPreparedCopies / 2) {
        return false;
    }
    preparing_ = true;
    return true;
}

void SharedEventProperties::askForMoreCopies() {
    prepareAhead_(preparation());
}

std::function<void()> SharedEventProperties::preparation() {
    return [weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) {
            self->prepareCopies();
        }
    };
}

void SharedEventProperties::prepareCopies() {
    std::shared_ptr<const nlohmann::json> merged;
    size_t wanted = 0;
    {
        std::lock_guard lock(lock_);
        merged = merged_;
        wanted = kPreparedCopies - prepared_.size();
    }
    // Copied without the lock, so that no capture waits for it. Copies of a map merged again
    // meanwhile are of no use and go when this returns, after the lock is let go.
    std::vector<nlohmann::json> copies(wanted, *merged);
    bool looksAgain = false;
    {
        std::lock_guard lock(lock_);
        if (merged_ == merged) {
            for (nlohmann::json& copy : copies) {
                if (prepared_.size() == kPreparedCopies) {
                    break;
                }
                prepared_.push_back(std::move(copy));
            }
        }
        looksAgain = std::exchange(wantedSinceLastRound_, false) || prepared_.size() < kPreparedCopies / 2;
        preparing_ = looksAgain;
    }
    if (looksAgain) {
        lookAgainShortly_(preparation());
    }
}

}  // namespace didedor
