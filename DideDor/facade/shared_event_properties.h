// The part of every event's properties that changes rarely (the static context, the super
// properties, the stored groups, the flag properties, the library's name and version, and what
// each event says of its moment but seldom changes: the screen, the network, whether the user
// is identified and processed as a person, and the session), merged once and shared by the events until one
// of its sources changes. The distinct id that the identified flag belongs to comes with the map,
// so an event that names no user of its own carries the user the map describes. Each event still owns and may
// edit its map, so it takes a copy; those copies are made ahead on a thread of their own, and a capture only
// takes one that is ready instead of copying every entry and string, or adding those of the moment, itself.
//
// Whether the sources changed is asked of the process's count of their changes (see
// event_property_source_changes.h) and of the session: only when either moved are the sources
// read, each under its lock, and compared with what was merged last.
//
// The preparing thread is woken by a capture only to start: while captures keep taking copies it
// looks again by itself a moment after each round (kLookAgainAfter), so that a steady stream of
// events never wakes it from the callers' thread; a round that finds none taken ends the spell.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DideDor/core/executor.h"
#include "DideDor/core/storage_manager.h"
#include "DideDor/transport/context.h"

namespace didedor {

// The sources that change. The stored ones and the session are each an unchanging value that is
// replaced, never edited, when it changes: equal pointers mean equal contents (null: nothing
// stored, no session). Those of the moment are compared as they are.
struct SharedPropertyParts {
    std::shared_ptr<const nlohmann::json> superProperties;
    std::shared_ptr<const nlohmann::json> groups;
    std::shared_ptr<const nlohmann::json> flagProperties;
    std::optional<DideDorMeasuredContext> measuredContext;
    // The distinct id with its identified flag, read together.
    std::optional<DideDorIdentity> identity;
    bool processPersonProfile = false;
    // The session of the events that do not bring their own, which changes once per session.
    std::shared_ptr<const std::string> sessionId;

    bool operator==(const SharedPropertyParts&) const = default;
};

// What a capture finds of those sources: the count of their changes, read before anything else,
// the session, and how to read the rest (with that session), which is asked only when the count
// or the session moved since the last merge.
struct SharedPropertyReading {
    uint64_t changes = 0;
    std::shared_ptr<const std::string> sessionId;
    std::function<SharedPropertyParts()> readParts;
};

class SharedEventProperties : public std::enable_shared_from_this<SharedEventProperties> {
public:
    using Merge = std::function<nlohmann::json(const SharedPropertyParts&)>;

    // How long the preparing thread waits before it looks again while copies are being taken.
    static constexpr std::chrono::milliseconds kLookAgainAfter{2};

    // Copies are made ahead through `prepareAhead`, which runs a task soon, and `lookAgainShortly`,
    // which runs one kLookAgainAfter later; both must run their tasks in order on one thread away
    // from the callers, and only while this object is owned by a shared_ptr. Without them each
    // caller copies for itself.
    SharedEventProperties() = default;
    SharedEventProperties(DideDorExecutor prepareAhead, DideDorExecutor lookAgainShortly);

    // The map merged from the parts `reading` finds: the one made before when neither the count
    // nor the session moved, or when the parts read are the same ones, else a new one made by
    // `merge`; with about what it takes as JSON (see approximateJsonBytes), measured once when it
    // is merged, and the parts it was merged from.
    struct Merged {
        std::shared_ptr<const nlohmann::json> properties;
        size_t approximateBytes;
        std::shared_ptr<const SharedPropertyParts> parts;
    };
    Merged mergedFor(const SharedPropertyReading& reading, const Merge& merge);
    // A copy of that map for the caller to own: one made ahead when there is one for these parts.
    struct Copy {
        nlohmann::json properties;
        size_t approximateBytes;
        std::shared_ptr<const SharedPropertyParts> parts;
    };
    Copy copyFor(const SharedPropertyReading& reading, const Merge& merge);

private:
    // Reads the parts, without the lock, only when the count or the session moved; the map
    // returned is the one merged from the parts read, or from those the count vouches for.
    Merged mergedLocked(std::unique_lock<std::mutex>& lock, const SharedPropertyReading& reading,
                        const Merge& merge);
    Merged mergedForLocked(const SharedPropertyParts& parts, const Merge& merge, uint64_t changes);
    // True when the caller is to ask for more copies (after letting go of the lock).
    bool takesMoreCopiesLocked();
    void askForMoreCopies();
    void prepareCopies();
    std::function<void()> preparation();

    const DideDorExecutor prepareAhead_;
    const DideDorExecutor lookAgainShortly_;
    std::mutex lock_;
    // Holding the parts keeps their addresses from being reused by newer values. Set with `merged_`.
    std::shared_ptr<const SharedPropertyParts> mergedFrom_;
    // The count of source changes read before the parts of `merged_` were.
    uint64_t mergedAtChanges_ = 0;
    std::shared_ptr<const nlohmann::json> merged_;
    size_t mergedBytes_ = 0;
    // Copies of `merged_`, none of them handed out yet.
    std::vector<nlohmann::json> prepared_;
    // True from the ask until a round finds that no copy was wanted since the one before.
    bool preparing_ = false;
    bool wantedSinceLastRound_ = false;
};

}  // namespace didedor
