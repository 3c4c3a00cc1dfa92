// Panels draw an opaque card unless a compositing manager runs; one runs when a client owns the
// screen's _NET_WM_CM_S selection, as this test's own X client does for a moment.
#include "app/KeyablePanel.h"
#include "platform/CompositorStatus.h"

#include <gtest/gtest.h>

#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace tavlen {
namespace {

class PretendCompositor {
public:
    PretendCompositor() : connection_(xcb_connect(nullptr, nullptr)) {
        const std::string name = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t window = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(connection_, window, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));  // round trip
    }
    ~PretendCompositor() { xcb_disconnect(connection_); }
    PretendCompositor(const PretendCompositor&) = delete;
    PretendCompositor& operator=(const PretendCompositor&) = delete;

private:
    xcb_connection_t* connection_;
};

TEST(Compositor, PanelsAreTranslucentOnlyWhileACompositorRuns) {
    EXPECT_FALSE(compositorRunning());
    EXPECT_FALSE(KeyablePanel(QSize(10, 10)).testAttribute(Qt::WA_TranslucentBackground));
    {
        PretendCompositor compositor;
        EXPECT_TRUE(compositorRunning());
        EXPECT_TRUE(KeyablePanel(QSize(10, 10)).testAttribute(Qt::WA_TranslucentBackground));
    }
    // The server lets go of a disconnected client's selection in its own time.
    EXPECT_TRUE(QTest::qWaitFor([] { return !compositorRunning(); }, 5000));
}

}  // namespace
}  // namespace tavlen
