/*
 * Parses JSON text under a byte limit, a nesting limit and a cap on the entries of chosen
 * top-level objects. jsonLimitBreach scans the raw bytes first, and text that passes goes to the
 * library's event parser, which drives EntryBoundedBuilder to fill the value in place. A callback
 * that returns false ends the parse, and the builder's breach text then tells a crossed cap from
 * malformed input. nestsDeeperThan counts depth in the same way on a value that already exists.
 */
#include "DideDor/transport/bounded_json.h"

#include <algorithm>
#include <vector>

namespace didedor {

namespace {

// Builds the value from the parser's events as the library's own reader does, and stops the parser
// at the first entry beyond the limit.
class EntryBoundedBuilder {
public:
    EntryBoundedBuilder(nlohmann::json& root, const MemberEntryLimit& limit) : root_(root), limit_(limit) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(nlohmann::json::number_integer_t value) { return add(value); }
    bool number_unsigned(nlohmann::json::number_unsigned_t value) { return add(value); }
    bool number_float(nlohmann::json::number_float_t value, const std::string& /*text*/) {
        return add(value);
    }
    bool string(std::string& value) { return add(std::move(value)); }
    bool binary(nlohmann::json::binary_t& value) { return add(std::move(value)); }

    bool start_object(size_t /*size*/) {
        // place() returns the address of the stored container, so later events write straight into
        // the final tree and closing it only pops the pointer.
        open_.push_back(place(nlohmann::json::value_t::object));
        return true;
    }
    bool start_array(size_t /*size*/) {
        open_.push_back(place(nlohmann::json::value_t::array));
        return true;
    }
    bool end_object() {
        open_.pop_back();
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }

    bool key(std::string& name) {
        nlohmann::json& object = *open_.back();
        // open_ counts the containers around the key: in {"a":{"x":1}}, "a" arrives at size 1 and
        // "x" at size 2. Every top-level key sets limitedMember_ afresh, so a cap never carries
        // over to the next member.
        if (open_.size() == 1) {
            limitedMember_ = isLimited(name) ? std::optional(name) : std::nullopt;
        }
        // A new name gets a null slot, while a repeated one returns its old slot, so duplicates do
        // not raise size() and the last value wins. The name may be moved only here, after the
        // check above has copied it.
        member_ = &object[std::move(name)];
        // The new slot is already counted: with maxEntries 2, x and y pass, and z makes the size 3
        // and stops the parse before its value is read.
        if (open_.size() == 2 && limitedMember_ && object.size() > limit_.maxEntries) {
            breach_ =
                "holding more than " + std::to_string(limit_.maxEntries) + " entries in " + *limitedMember_;
            return false;
        }
        return true;
    }

    bool parse_error(size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::json::exception& /*error*/) {
        // breach_ stays empty here, which is how parseJsonWithin knows to report "not JSON".
        return false;
    }

    // Why reading stopped early, if it did.
    const std::optional<std::string>& breach() const { return breach_; }

private:
    bool add(nlohmann::json value) {
        place(std::move(value));
        return true;
    }

    // Puts the value where the text has it: the root, the next element of the open array, or the
    // member whose key came last.
    nlohmann::json* place(nlohmann::json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        nlohmann::json& parent = *open_.back();
        if (parent.is_array()) {
            // Growing the array may move its elements, but open_ holds no pointer to them by then:
            // an inner container is popped before its parent receives the next element.
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *member_ = std::move(value);
        return member_;
    }

    bool isLimited(const std::string& name) const {
        return std::find(limit_.members.begin(), limit_.members.end(), name) != limit_.members.end();
    }

    nlohmann::json& root_;
    const MemberEntryLimit& limit_;
    // The arrays and objects the text is inside, outermost first.
    std::vector<nlohmann::json*> open_;
    nlohmann::json* member_ = nullptr;
    // The top-level member being read, when its entries are limited.
    std::optional<std::string> limitedMember_;
    std::optional<std::string> breach_;
};

}  // namespace

bool nestsDeeperThan(const nlohmann::json& value, size_t maxDepth) {
    if (!value.is_structured()) {
        return false;
    }
    // Pending containers wait here with their own depth. For {"a":[[]]} and maxDepth 2, the object
    // is popped at 1, the outer array at 2 and the inner one at 3, which returns true.
    std::vector<std::pair<const nlohmann::json*, size_t>> open{{&value, 1}};
    while (!open.empty()) {
        const auto [container, depth] = open.back();
        open.pop_back();
        if (depth > maxDepth) {
            return true;
        }
        for (const nlohmann::json& member : *container) {
            if (member.is_structured()) {
                open.emplace_back(&member, depth + 1);
            }
        }
    }
    return false;
}

std::optional<std::string> jsonLimitBreach(std::string_view bytes, const JsonLimits& limits) {
    if (bytes.size() > limits.maxBytes) {
        return "larger than " + std::to_string(limits.maxBytes) + " bytes";
    }
    size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char byte : bytes) {
        if (inString) {
            // The byte after a backslash is passed over whatever it is, so an escaped quote does
            // not end the string.
            if (escaped) {
                escaped = false;
            } else if (byte == '\\') {
                escaped = true;
            } else if (byte == '"') {
                inString = false;
            }
            continue;
        }
        switch (byte) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > limits.maxDepth) {
                    return "nested deeper than " + std::to_string(limits.maxDepth) + " levels";
                }
                break;
            case ']':
            case '}':
                // A stray closing bracket is the parser's to refuse.
                if (depth > 0) {
                    --depth;
                }
                break;
            default:
                break;
        }
    }
    return std::nullopt;
}

ParsedJson parseJsonWithin(std::string_view bytes, const JsonLimits& limits,
                           const MemberEntryLimit& entries) {
    if (auto breach = jsonLimitBreach(bytes, limits)) {
        return {std::nullopt, std::move(*breach)};
    }
    nlohmann::json value;
    EntryBoundedBuilder builder(value, entries);
    if (!nlohmann::json::sax_parse(bytes, &builder)) {
        return {std::nullopt, builder.breach().value_or("not JSON")};
    }
    return {std::move(value), {}};
}

}  // namespace didedor
