#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

// Reads the selected text of the focused object of one application through the accessibility bus
// (the AT-SPI protocol, spoken over QtDBus): the route for applications that ignore a synthesised
// copy. Every call is asynchronous and bounded by what is left of the timeout, so the UI thread
// never waits on another application's accessibility code. (libatspi is not used: it dispatches
// on GLib's default main context, which Qt's UI thread iterates too, and deadlocks when called
// from a worker thread.)
class AccessibleSelectionReader {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{500};

    // The selection of the focused object in the application with this process id: the selected
    // text, an empty string when the object has text but nothing is selected, or none when nothing
    // is focused, the object has no text or the bus did not answer in time.
    static QCoro::Task<std::optional<QString>> readSelection(
        std::uint32_t processId, std::chrono::milliseconds timeout = defaultTimeout);
};
