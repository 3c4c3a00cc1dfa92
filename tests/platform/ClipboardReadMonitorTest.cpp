// How the monitor follows a paste from the events the X server would send us, fed in the order a
// requestor causes them: requests for our clipboard, our answers written to the requestor's
// property, and the requestor deleting them.
#include "platform/ClipboardReadMonitor.h"
#include "platform/X11Connection.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::uint32_t atom(const char* name) {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        x11->connection,
        xcb_intern_atom(x11->connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const std::uint32_t found = reply ? reply->atom : 0;
    std::free(reply);
    return found;
}

// A window id of the server's `client`-th client, far past the few clients of the test desktop, so
// that no window has it and the server quietly refuses the events selected on it.
std::uint32_t windowOfClient(std::uint32_t client, std::uint32_t resource) {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    const std::uint32_t idsPerClient = xcb_get_setup(x11->connection)->resource_id_mask + 1;
    return client * idsPerClient + resource;
}

// The watched client's top-level window and the hidden one it asks through; another client's.
std::uint32_t topLevel() {
    return windowOfClient(240, 1);
}
std::uint32_t requestor() {
    return windowOfClient(240, 2);
}
std::uint32_t otherClient() {
    return windowOfClient(241, 2);
}

struct Step {
    enum Kind { request, write, remove } kind;
    const char* target = "UTF8_STRING";  // for requests
    std::uint32_t window = requestor();
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    int requested;
    // After how many steps the text counts as taken; none when it never does.
    std::optional<std::size_t> takenAfter;
};

void feed(ClipboardReadMonitor& monitor, const Step& step) {
    const std::uint32_t property = atom("GDK_SELECTION");
    if (step.kind == Step::request) {
        xcb_selection_request_event_t event{};
        event.response_type = XCB_SELECTION_REQUEST;
        event.requestor = step.window;
        event.selection = atom("CLIPBOARD");
        event.target = atom(step.target);
        event.property = property;
        monitor.nativeEventFilter("xcb_generic_event_t", &event, nullptr);
        return;
    }
    xcb_property_notify_event_t event{};
    event.response_type = XCB_PROPERTY_NOTIFY;
    event.window = step.window;
    event.atom = property;
    event.state = step.kind == Step::remove ? XCB_PROPERTY_DELETE : XCB_PROPERTY_NEW_VALUE;
    monitor.nativeEventFilter("xcb_generic_event_t", &event, nullptr);
}

TEST(ClipboardReadMonitor, TheTextIsTakenWithTheAnswerToTheLastTextRequest) {
    using S = Step;
    const std::vector<Case> cases{
        {"one request, answered and taken", {{S::request}, {S::write}, {S::remove}}, 1, 3},
        // A toolkit reading through its event loop asks for the next format before it deletes the
        // answer it has just read.
        {"two text formats, one after the other",
         {{S::request, "GTK_TEXT_BUFFER_CONTENTS"},
          {S::request, "TARGETS"},
          {S::write},
          {S::request, "text/plain;charset=utf-8"},
          {S::write},
          {S::request},
          {S::remove},
          {S::write},
          {S::remove}},
         2,
         9},
        {"the property cleared before the answer",
         {{S::request}, {S::remove}, {S::write}, {S::remove}},
         1,
         4},
        {"the answer left in place", {{S::request}, {S::write}}, 1, std::nullopt},
        {"another client's request and deletion",
         {{S::request, "UTF8_STRING", otherClient()},
          {S::write, "", otherClient()},
          {S::remove, "", otherClient()}},
         0,
         std::nullopt},
        {"only requests for the list of formats",
         {{S::request, "TARGETS"}, {S::write}, {S::remove}},
         0,
         std::nullopt},
    };
    for (const Case& c : cases) {
        ClipboardReadMonitor monitor;
        QSignalSpy requested(&monitor, &ClipboardReadMonitor::textRequested);
        QSignalSpy taken(&monitor, &ClipboardReadMonitor::textTaken);
        monitor.watch(topLevel());
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            feed(monitor, c.steps[i]);
            QCoreApplication::processEvents();
            EXPECT_EQ(taken.size(), c.takenAfter && i + 1 >= *c.takenAfter ? 1 : 0)
                << c.name << ", after step " << i + 1;
        }
        EXPECT_EQ(requested.size(), c.requested) << c.name;
    }
}

TEST(ClipboardReadMonitor, NothingIsToldOnceTheWatchStops) {
    ClipboardReadMonitor monitor;
    QSignalSpy requested(&monitor, &ClipboardReadMonitor::textRequested);
    QSignalSpy taken(&monitor, &ClipboardReadMonitor::textTaken);
    monitor.watch(topLevel());
    feed(monitor, {Step::request});
    feed(monitor, {Step::write});
    monitor.stop();
    feed(monitor, {Step::remove});
    feed(monitor, {Step::request});
    QCoreApplication::processEvents();
    EXPECT_EQ(requested.size(), 1) << "only the request made while watched";
    EXPECT_EQ(taken.size(), 0);
}

}  // namespace
