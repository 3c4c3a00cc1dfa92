// The part of every event's properties that changes rarely (the static context, the super
// properties, the stored groups, the flag properties and the library's name and version), merged
// once and shared by the events until one of its sources changes. A capture then copies one
// prepared map instead of reading and merging each source again.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

namespace didedor {

// The sources that change, each an unchanging value that is replaced, never edited, when it
// changes: equal pointers mean equal contents. Null: nothing stored.
struct SharedPropertyParts {
    std::shared_ptr<const nlohmann::json> superProperties;
    std::shared_ptr<const nlohmann::json> groups;
    std::shared_ptr<const nlohmann::json> flagProperties;

    bool operator==(const SharedPropertyParts&) const = default;
};

class SharedEventProperties {
public:
    using Merge = std::function<nlohmann::json(const SharedPropertyParts&)>;

    // The map merged from `parts`: the one made before when the parts are the same ones, else a new
    // one made by `merge`.
    std::shared_ptr<const nlohmann::json> mergedFor(const SharedPropertyParts& parts, const Merge& merge);

private:
    std::mutex lock_;
    // Holding the parts keeps their addresses from being reused by newer values.
    SharedPropertyParts mergedFrom_;
    std::shared_ptr<const nlohmann::json> merged_;
};

}  // namespace didedor
