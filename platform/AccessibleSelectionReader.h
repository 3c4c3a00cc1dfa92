#pragma once

#include <QFuture>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

// Reads the selected text of the focused object of one application through the accessibility bus
// (AT-SPI): the route for applications that ignore a synthesised copy. All AT-SPI calls run on one
// worker thread of their own, each bounded by the timeout, so the UI thread never waits on another
// application's accessibility code.
class AccessibleSelectionReader {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{500};

    // Resolves with the selection of the focused object in the application with this process id:
    // the selected text, an empty string when the object has text but nothing is selected, or none
    // when nothing is focused, the object has no text interface or the bus did not answer in time.
    static QFuture<std::optional<QString>> readSelection(std::uint32_t processId,
                                                         std::chrono::milliseconds timeout = defaultTimeout);
};
