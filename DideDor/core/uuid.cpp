/*
 * Converts 16 bytes to dashed hexadecimal text and back. toString places dashes by byte index
 * while parse expects them by character index, so the two sets of positions must agree: bytes 4,
 * 6, 8 and 10 follow the dashes at characters 8, 13, 18 and 23. Version and variant bits are not
 * checked.
 */
#include "DideDor/core/uuid.h"

namespace didedor {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool isDashPosition(size_t index) {
    return index == 8 || index == 13 || index == 18 || index == 23;
}

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string DideDorUuid::toString() const {
    std::string text;
    text.reserve(36);
    for (size_t index = 0; index < bytes.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10) {
            text.push_back('-');
        }
        text.push_back(kHexDigits[bytes[index] >> 4]);
        text.push_back(kHexDigits[bytes[index] & 0x0f]);
    }
    return text;
}

std::optional<DideDorUuid> DideDorUuid::parse(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    DideDorUuid uuid;
    size_t nibble = 0;
    for (size_t index = 0; index < text.size(); ++index) {
        if (isDashPosition(index)) {
            if (text[index] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const int value = hexValue(text[index]);
        if (value < 0) {
            return std::nullopt;
        }
        // The 32 digits left between the dashes fill each byte high half first: for "3f", 3 is
        // stored as 0x30 and 15 is then joined to it, giving 0x3F.
        uint8_t& byte = uuid.bytes[nibble / 2];
        byte = static_cast<uint8_t>(nibble % 2 == 0 ? value << 4 : byte | value);
        ++nibble;
    }
    return uuid;
}

}  // namespace didedor
