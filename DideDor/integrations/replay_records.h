// What a session-replay recorder would send: the style of a drawn element, one element of the view
// tree, and the recorder's progress for one window. Plain values: each record owns its strings,
// lists and nested records, so copying a wireframe copies its children and dropping it frees them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace didedor {

struct RRStyle {
    std::optional<std::string> color{};
    std::optional<std::string> backgroundColor{};
    std::optional<std::string> backgroundImage{};
    std::optional<int64_t> borderWidth{};
    std::optional<int64_t> borderRadius{};
    std::optional<std::string> borderColor{};
    std::optional<int64_t> fontSize{};
    std::optional<std::string> fontFamily{};
    std::optional<std::string> horizontalAlign{};
    std::optional<std::string> verticalAlign{};
    std::optional<int64_t> paddingTop{};
    std::optional<int64_t> paddingBottom{};
    std::optional<int64_t> paddingLeft{};
    std::optional<int64_t> paddingRight{};
    std::optional<std::string> bar{};

    bool operator==(const RRStyle&) const = default;
};

struct RRWireframe {
    int64_t id = 0;
    int64_t posX = 0;
    int64_t posY = 0;
    int64_t width = 0;
    int64_t height = 0;
    std::optional<std::vector<RRWireframe>> childWireframes{};
    std::optional<std::string> type{};
    std::optional<std::string> inputType{};
    std::optional<std::string> text{};
    std::optional<std::string> label{};
    // Any JSON value the element carries (a field's content, a slider's position, ...).
    std::optional<nlohmann::json> value{};
    std::optional<std::string> base64{};
    std::optional<RRStyle> style{};
    std::optional<bool> disabled{};
    std::optional<bool> checked{};
    std::optional<std::vector<std::string>> options{};
    std::optional<int64_t> max{};
    std::optional<int64_t> parentId{};

    bool operator==(const RRWireframe&) const = default;
};

struct ViewTreeSnapshotStatus {
    bool sentFullSnapshot = false;
    bool sentMetaEvent = false;
    bool keyboardVisible = false;
    bool lastSnapshot = false;
    std::optional<int64_t> lastImageHash{};

    bool operator==(const ViewTreeSnapshotStatus&) const = default;
};

}  // namespace didedor
