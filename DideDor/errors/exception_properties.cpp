/*
 * Turns stack frames and binary images into the JSON objects an exception event carries, and tests
 * an event's exception list against a set of ignored type names. Both conversions share one
 * address format and write an optional field only when it has a value, so a reader meets a missing
 * key and not a null.
 */
#include "DideDor/errors/exception_properties.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace didedor {
namespace {

// The frame and image words the analytics service's symbolicator keys on.
constexpr char kFramePlatform[] = "apple";
constexpr char kImageType[] = "macho";

}  // namespace

std::string addressText(uint64_t address) {
    // Two characters of prefix, sixteen digits and the terminator make 19; the returned string
    // takes 18 and leaves the terminator out. Address 0x1000 becomes 0x0000000000001000.
    std::array<char, 19> text{};
    std::snprintf(text.data(), text.size(), "0x%016llx", static_cast<unsigned long long>(address));
    return std::string(text.data(), 18);
}

nlohmann::json DideDorStackFrame::toDictionary() const {
    nlohmann::json frame = {{"instruction_addr", addressText(instructionAddress)},
                            {"platform", kFramePlatform},
                            {"in_app", inApp}};
    if (module) {
        frame["module"] = *module;
    }
    if (package) {
        frame["package"] = *package;
    }
    if (imageAddress) {
        frame["image_addr"] = addressText(*imageAddress);
    }
    if (function) {
        frame["function"] = *function;
    }
    if (symbolAddress) {
        frame["symbol_addr"] = addressText(*symbolAddress);
    }
    return frame;
}

nlohmann::json DideDorBinaryImageInfo::toDictionary() const {
    nlohmann::json image = {{"type", kImageType},
                            {"code_file", name},
                            {"image_addr", addressText(address)},
                            {"image_size", size}};
    if (uuid) {
        image["debug_id"] = *uuid;
    }
    // A zero vmAddress is treated like an unset one.
    if (vmAddress && *vmAddress != 0) {
        image["image_vmaddr"] = addressText(*vmAddress);
    }
    if (arch) {
        image["arch"] = *arch;
    }
    return image;
}

bool isExceptionTypeIgnored(const nlohmann::json& properties,
                            const std::vector<std::string>& ignoredExceptionTypes) {
    if (ignoredExceptionTypes.empty() || !properties.is_object()) {
        return false;
    }
    const auto list = properties.find("$exception_list");
    if (list == properties.end() || !list->is_array()) {
        return false;
    }
    // One entry that is not an object makes the answer false, even when another entry has an
    // ignored type. An empty list passes this check and then matches nothing below.
    if (!std::all_of(list->begin(), list->end(),
                     [](const nlohmann::json& entry) { return entry.is_object(); })) {
        return false;
    }
    // The comparison is exact and case-sensitive, and one matching entry decides for the whole
    // list.
    return std::any_of(list->begin(), list->end(), [&](const nlohmann::json& entry) {
        const auto type = entry.find("type");
        return type != entry.end() && type->is_string() &&
               std::find(ignoredExceptionTypes.begin(), ignoredExceptionTypes.end(),
                         type->get_ref<const std::string&>()) != ignoredExceptionTypes.end();
    });
}

}  // namespace didedor
