#include "DideDor/facade/shared_event_properties.h"

namespace didedor {

std::shared_ptr<const nlohmann::json> SharedEventProperties::mergedFor(const SharedPropertyParts& parts,
                                                                       const Merge& merge) {
    std::lock_guard lock(lock_);
    if (!merged_ || !(parts == mergedFrom_)) {
        merged_ = std::make_shared<const nlohmann::json>(merge(parts));
        mergedFrom_ = parts;
    }
    return merged_;
}

}  // namespace didedor
