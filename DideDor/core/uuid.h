// A 128-bit UUID value with its canonical 8-4-4-4-12 text form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace didedor {

struct DideDorUuid {
    std::array<uint8_t, 16> bytes{};

    // Lower-case canonical text, 36 characters.
    std::string toString() const;
    // Canonical text in either case; nothing for any other text.
    static std::optional<DideDorUuid> parse(std::string_view text);

    friend bool operator==(const DideDorUuid&, const DideDorUuid&) = default;
};

}  // namespace didedor
