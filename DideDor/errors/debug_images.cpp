/*
 * Finds the binary images that the stack frames of exception entries refer to and describes them
 * for the event. debugImages gathers the frames of every entry, debugImagesForFrames reduces them
 * to distinct image addresses, and loadedImages matches those against the images loaded in the
 * running process. Malformed JSON at any step contributes nothing, and the outcome is still an
 * array. normalizeDebugId stands apart and gives identifiers one common spelling.
 */
#include <algorithm>
#include <cctype>
#include <charconv>

#include "DideDor/errors/report_text.h"
#include "DideDor/errors/stack_walker.h"
#include "crashreporter/image/image_identity.h"

namespace didedor {
namespace {

std::optional<uint64_t> parsedImageAddress(std::string_view text) {
    // from_chars reads neither a "0x" prefix nor a plus sign, so both are removed first.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
    }
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole text must be consumed: "0x1000" gives 4096, while "0x", "0x100z" and values beyond
    // 64 bits give nothing.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::vector<nlohmann::json> stackFrames(const nlohmann::json& exceptionEntry) {
    if (!exceptionEntry.is_object()) {
        return {};
    }
    const auto stacktrace = exceptionEntry.find("stacktrace");
    if (stacktrace == exceptionEntry.end() || !stacktrace->is_object()) {
        return {};
    }
    const auto frames = stacktrace->find("frames");
    // One frame that isn't an object discards the entry's whole list, so callers may look up keys
    // in each returned frame without checking its type.
    if (frames == stacktrace->end() || !frames->is_array() ||
        !std::all_of(frames->begin(), frames->end(),
                     [](const nlohmann::json& frame) { return frame.is_object(); })) {
        return {};
    }
    return std::vector<nlohmann::json>(frames->begin(), frames->end());
}

nlohmann::json debugImages(const nlohmann::json& exceptionList) {
    std::vector<nlohmann::json> frames;
    if (exceptionList.is_array()) {
        for (const nlohmann::json& entry : exceptionList) {
            std::vector<nlohmann::json> entryFrames = stackFrames(entry);
            std::move(entryFrames.begin(), entryFrames.end(), std::back_inserter(frames));
        }
    }
    return debugImagesForFrames(frames);
}

nlohmann::json debugImagesForFrames(const std::vector<nlohmann::json>& frames) {
    std::set<std::string> addresses;
    for (const nlohmann::json& frame : frames) {
        const auto address = frame.find("image_addr");
        if (address != frame.end() && address->is_string()) {
            addresses.insert(address->get<std::string>());
        }
    }
    nlohmann::json images = nlohmann::json::array();
    // With no usable address the walk over the loaded images is skipped.
    if (addresses.empty()) {
        return images;
    }
    for (const DideDorBinaryImageInfo& image : loadedImages(addresses)) {
        images.push_back(image.toDictionary());
    }
    return images;
}

std::vector<DideDorBinaryImageInfo> loadedImages(const std::set<std::string>& imageAddresses) {
    // Comparing numbers instead of texts makes "0x1A0" and "0x1a0" the same image. Addresses that
    // don't parse are dropped.
    std::set<uint64_t> wanted;
    for (const std::string& text : imageAddresses) {
        if (std::optional<uint64_t> address = parsedImageAddress(text)) {
            wanted.insert(*address);
        }
    }
    std::vector<DideDorBinaryImageInfo> images;
    if (wanted.empty()) {
        return images;
    }
    for (const klcrash_image_identity& identity : klcrash_loaded_image_identities()) {
        // The match is on the exact load address, not on a range, so an address inside an image
        // finds nothing. Results follow the order of the loaded images, not that of the frames.
        if (!wanted.contains(identity.load_address)) {
            continue;
        }
        DideDorBinaryImageInfo image;
        image.name = identity.path.empty() ? "unknown" : repairedUtf8(identity.path);
        // An image without a debug id leaves uuid unset instead of storing an empty text.
        if (!identity.debug_id.empty()) {
            image.uuid = identity.debug_id;
        }
        image.vmAddress = identity.link_address;
        image.address = identity.load_address;
        image.size = identity.size;
        images.push_back(std::move(image));
    }
    return images;
}

std::string normalizeDebugId(std::string_view uuid) {
    std::string digits;
    for (const char character : uuid) {
        if (character != '-') {
            digits += static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
        }
    }
    // Apart from dashes, 32 characters are required, though they aren't checked to be hexadecimal.
    // They come back in upper case, grouped 8-4-4-4-12; a text of another length is returned
    // exactly as given, its case and dashes included.
    if (digits.size() != 32) {
        return std::string(uuid);
    }
    return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
           digits.substr(16, 4) + "-" + digits.substr(20);
}

}  // namespace didedor
