/*
 * Builds the image model, turning its identifier bytes into text once, at construction, so the
 * getter only hands out the stored string.
 */
#include "crashreporter/report/report_models.h"

namespace {

std::string lowercase_hex(const std::vector<uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t byte : bytes) {
        // High digit first: byte 0xa7 gives indexes 10 and 7, so "a7".
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}

}  // namespace

KLCrashReportBinaryImageInfo::KLCrashReportBinaryImageInfo(std::optional<KLCrashReportProcessorInfo> codeType,
                                                           uint64_t baseAddress, uint64_t size,
                                                           std::string name,
                                                           std::optional<std::vector<uint8_t>> uuid)
    : codeType_(codeType), imageBaseAddress_(baseAddress), imageSize_(size), imageName_(std::move(name)) {
    // Without bytes imageUUID_ stays empty; a present but empty vector gives an empty string, and
    // hasImageUUID() is then true.
    if (uuid)
        imageUUID_ = lowercase_hex(*uuid);
}
