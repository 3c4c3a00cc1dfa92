// The floating panels and the HUD on a real X server with a window manager. Another client's
// window stays active throughout: the panels take keys through their grab, never the focus.
#include "app/HUD.h"
#include "app/KeyablePanel.h"
#include "app/PopupController.h"
#include "platform/ActiveWindow.h"
#include "platform/PointerPressMonitor.h"
#include "tests/platform/tools/DesktopTestSupport.h"
#include "tests/ui/Eventually.h"
#include "tests/ui/ManualUiClock.h"
#include "ui/kit/CTButton.h"
#include "ui/panels/RewritePreviewView.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace tavlen {
namespace {

using Tone = RewriteTone;
using namespace std::chrono_literals;

void xdotool(const QStringList& arguments) {
    ASSERT_TRUE(desktoptest::runTool("xdotool", arguments)) << arguments.join(' ').toStdString();
}

// The user's application: an editor with its text selected, active as the user left it.
struct UserApplication {
    desktoptest::TestEditor editor{"The user's selected text"};
    std::optional<X11WindowId> window = editor.waitUntilActive();
};

const QList<Tone> tones{Tone::polish, Tone::casual, Tone::concise};

// Every window the program takes for its active one while this lives.
struct ProgramActivations {
    ProgramActivations() {
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &receiver, [this](QWindow* window) {
            if (window) {
                windows << window;
            }
        });
    }
    QObject receiver;
    QList<QWindow*> windows;
};

TEST(PanelsOnDesktop, PickerOpensCentredOnThePointersScreenAndTakesKeysWithoutFocus) {
    // With TAVLEN_SCREENS=2 the pointer goes to the second screen.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (qEnvironmentVariable("TAVLEN_SCREENS") == "2") {
        ASSERT_EQ(screens.size(), 2);
        ASSERT_EQ(screens.last()->geometry().x(), 1920);
    }
    ActiveWindow active;
    UserApplication user;
    ASSERT_TRUE(user.window);
    ProgramActivations activations;

    QScreen* second = screens.last();
    const QRect visible = second->availableGeometry();
    xdotool({"mousemove", QString::number(visible.center().x()), QString::number(visible.center().y())});
    ASSERT_EVENTUALLY(second->geometry().contains(QCursor::pos()));

    PopupController popups;
    std::vector<Tone> picked;
    int cancels = 0;
    popups.showTonePicker(
        tones, 0, [&](Tone tone) { picked.push_back(tone); }, [&] { ++cancels; });
    KeyablePanel* panel = popups.tonePickerPanel();
    ASSERT_EVENTUALLY(panel->isVisible() && panel->holdsKeyboard());
    const QRect frame = panel->frameGeometry();
    EXPECT_EQ(frame.width(), 380) << "no compositor here: the card fills the window";
    EXPECT_NEAR(frame.center().x(), visible.center().x(), 2);
    EXPECT_NEAR(frame.y(),
                visible.y() + visible.height() * 0.5 - frame.height() * 0.5 - visible.height() * 0.08, 2);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);

    xdotool({"key", "Down"});
    xdotool({"key", "3"});
    ASSERT_EVENTUALLY(picked == std::vector<Tone>{Tone::concise});
    EXPECT_EQ(active.current(), user.window) << "the user's application stays active";
    // The grab's focus news came before the keys.
    EXPECT_TRUE(activations.windows.isEmpty()) << "nor does the program take the panel for its active window";
    EXPECT_EQ(user.editor.text(), "The user's selected text") << "no key reached the application";
    EXPECT_EQ(cancels, 0);
    popups.closeAll();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(popups.monitorsInstalled());
}

// With one of the program's own windows active, the keys still go to the panel, not that window.
TEST(PanelsOnDesktop, PickerTakesKeysWhileAWindowOfTheProgramIsActive) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    ASSERT_EVENTUALLY(window.isActiveWindow());

    PopupController popups;
    std::vector<Tone> picked;
    popups.showTonePicker(
        tones, 0, [&](Tone tone) { picked.push_back(tone); }, [] {});
    ASSERT_EVENTUALLY(popups.tonePickerPanel()->holdsKeyboard());
    xdotool({"key", "3"});
    ASSERT_EVENTUALLY(picked == std::vector<Tone>{Tone::concise});
    popups.closeAll();
}

// Clicks with xdotool, then waits until the press has been seen on the desktop, so that the
// controller reads the pointer where the click happened.
void clickAt(PointerPressMonitor& presses, QPoint at) {
    const int before = presses.property("count").toInt();
    xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    ASSERT_EVENTUALLY(presses.property("count").toInt() > before);
    QCoreApplication::processEvents();
}

struct CountedPresses : PointerPressMonitor {
    CountedPresses() {
        connect(this, &PointerPressMonitor::pressed, this,
                [this] { setProperty("count", property("count").toInt() + 1); });
    }
};

// The user's application active, the pointer in the middle of the first screen and every press on
// the desktop counted.
class PanelsAndClicks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(user.window);
        ASSERT_TRUE(presses.isAvailable());
        xdotool({"mousemove", QString::number(screen.center().x()), QString::number(screen.center().y())});
        ASSERT_EVENTUALLY(screen.contains(QCursor::pos()));
    }

    UserApplication user;
    CountedPresses presses;
    const QRect screen = QGuiApplication::screens().at(0)->geometry();
};

TEST_F(PanelsAndClicks, OutsideClicksCancelTheShownPickerOnly) {
    PopupController popups;
    int firstCancels = 0;
    int cancels = 0;
    popups.showTonePicker(
        tones, 0, [](Tone) {}, [&] { ++firstCancels; });
    KeyablePanel* panel = popups.tonePickerPanel();
    popups.showTonePicker(
        tones, 1, [](Tone) {}, [&] { ++cancels; });
    EXPECT_EQ(popups.tonePickerPanel(), panel) << "the panel is reused";
    ASSERT_EVENTUALLY(panel->isVisible() && popups.monitorsInstalled());

    clickAt(presses, panel->frameGeometry().topLeft() + QPoint(30, 30));
    EXPECT_EQ(cancels, 0) << "a click inside does not cancel";
    EXPECT_EQ(ActiveWindow().current(), user.window) << "nor does it take the focus";
    const QPoint outside(5, screen.bottom() - 5);
    clickAt(presses, outside);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(firstCancels, 0) << "the second showing's callback is in force";

    panel->hidePanel();  // ordered out by another path
    clickAt(presses, outside);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(popups.monitorsInstalled()) << "the first press with nothing shown removes the monitors";
}

// An open menu of another application, say, holds the keyboard while the picker shows.
TEST_F(PanelsAndClicks, PickerTakesKeysThroughTheFocusWhileAnotherClientHoldsTheKeyboard) {
    desktoptest::OtherXClient other;
    PopupController popups;
    std::vector<Tone> picked;
    int cancels = 0;
    const auto showWhileGrabbed = [&] {
        ASSERT_TRUE(other.grabKeyboard());
        popups.showTonePicker(
            tones, 0, [&](Tone tone) { picked.push_back(tone); }, [&] { ++cancels; });
        // The X server's focus, not Qt's idea of it: keys go where the server's focus is, and
        // the window manager moves it there only some time after Qt asked.
        const auto panelWindow = static_cast<X11WindowId>(popups.tonePickerPanel()->winId());
        ASSERT_EVENTUALLY(desktoptest::holdsKeyboardFocus(panelWindow));
        EXPECT_FALSE(popups.tonePickerPanel()->holdsKeyboard());
        other.releaseKeyboard();
    };

    showWhileGrabbed();
    xdotool({"key", "Down"});
    xdotool({"key", "3"});
    ASSERT_EVENTUALLY(picked == std::vector<Tone>{Tone::concise});
    EXPECT_EQ(user.editor.text(), "The user's selected text") << "no key reached the application";
    popups.closeAll();

    showWhileGrabbed();
    xdotool({"key", "Escape"});
    ASSERT_EVENTUALLY(cancels == 1);
    popups.closeAll();

    showWhileGrabbed();
    clickAt(presses, QPoint(5, screen.bottom() - 5));
    EXPECT_EQ(cancels, 2) << "an outside click still cancels";
    popups.closeAll();

    // Once nobody else holds the keyboard, the panel grabs it again and leaves the focus alone.
    // The grab's own focus news may come before or after the program lets go of the last
    // fallback's focus; either way the panel does not become the active window.
    ASSERT_EVENTUALLY(!popups.tonePickerPanel()->isActiveWindow());
    popups.showTonePicker(
        tones, 0, [](Tone) {}, [] {});
    ASSERT_EVENTUALLY(popups.tonePickerPanel()->holdsKeyboard());
    EXPECT_FALSE(popups.tonePickerPanel()->isActiveWindow());
    popups.closeAll();
}

TEST(PanelsOnDesktop, CopyPutsTheExactTextOnTheClipboard) {
    const QString result = QStringLiteral("Résumé ready — 👍🏽\nsecond line");
    PopupController popups;
    RewritePreviewView::Callbacks callbacks{
        [](const QString&) {},
        [] {},
        [] {},
        [](const QString& text) { QGuiApplication::clipboard()->setText(text); },
        [] {},
        [](Tone) {},
        [] {}};
    popups.presentPreview({"original", Tone::casual, RewriteState::success(result), tones}, callbacks, [] {});
    ASSERT_EVENTUALLY(popups.previewPanel()->isVisible());
    QTest::mouseClick(popups.previewView()->actionButtons().at(0), Qt::LeftButton);

    // Another X client reads the clipboard while this process serves it.
    EXPECT_EQ(desktoptest::readClipboardTarget("UTF8_STRING"), result.toUtf8());
}

TEST(PanelsOnDesktop, PreviewKeepsItsPlaceWhileStreamingRefitsAtTheEndAndTakesKeys) {
    ActiveWindow active;
    UserApplication user;
    ASSERT_TRUE(user.window);
    PopupController popups;
    QStringList calls;
    RewritePreviewView::Callbacks callbacks{[&](const QString& text) { calls << "replace:" + text; },
                                            [&] { calls << "regenerate"; },
                                            [&] { calls << "cancel"; },
                                            [&](const QString& text) { calls << "copy:" + text; },
                                            [&] { calls << "upgrade"; },
                                            [&](Tone tone) { calls << "retone:" + rawValue(tone); },
                                            [&] { calls << "log in"; }};
    auto content = [](RewriteState state) {
        return RewritePreviewView::Content{"the original text", Tone::casual, std::move(state), tones};
    };
    popups.presentPreview(content(RewriteState::streaming({})), callbacks, [&] { calls << "outside"; });
    KeyablePanel* panel = popups.previewPanel();
    ASSERT_EVENTUALLY(panel->isVisible() && panel->holdsKeyboard());
    const QRect opening = panel->frameGeometry();
    QString streamed;
    for (int piece = 0; piece < 60; ++piece) {
        streamed += QStringLiteral("word%1 ").arg(piece);
        popups.updatePreview(content(RewriteState::streaming(streamed)));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(panel->frameGeometry(), opening) << "streaming keeps the panel's size and place";

    popups.updatePreview(content(RewriteState::success("Short final text.")));
    QCoreApplication::processEvents();
    const QRect done = panel->frameGeometry();
    const QRect visible = panel->screen()->availableGeometry();
    EXPECT_NEAR(done.center().x(), visible.center().x(), 2);
    EXPECT_NEAR(done.y(),
                visible.y() + visible.height() * 0.5 - done.height() * 0.5 - visible.height() * 0.08, 2);

    xdotool({"key", "ctrl+c"});
    xdotool({"key", "2"});
    xdotool({"key", "Escape"});
    ASSERT_EVENTUALLY(calls.size() == 3);
    EXPECT_EQ(calls, (QStringList{"copy:Short final text.", "retone:casual", "cancel"}));
    EXPECT_EQ(active.current(), user.window) << "the user's application stays active";
}

TEST(PanelsOnDesktop, HudShowsFor1600msThenFadesWithoutTakingFocus) {
    ActiveWindow active;
    UserApplication user;
    ASSERT_TRUE(user.window);
    QScreen* last = QGuiApplication::screens().last();  // the secondary one with TAVLEN_SCREENS=2
    const QRect visible = last->availableGeometry();
    xdotool({"mousemove", QString::number(visible.center().x()), QString::number(visible.center().y())});
    ASSERT_EVENTUALLY(last->geometry().contains(QCursor::pos()));
    ManualUiClock clock;
    HUD hud(clock);
    hud.show("Copied to clipboard", "checkmark.circle.fill");
    QWidget* panel = hud.panel();
    ASSERT_EVENTUALLY(panel->isVisible());
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_NEAR(panel->frameGeometry().center().x(), visible.center().x(), 2);
    EXPECT_EQ(panel->frameGeometry().bottom(), visible.bottom() - 24);

    clock.advance(1000ms);
    hud.show("Replace sent", "checkmark.circle.fill");  // replaces the toast and restarts its time
    clock.advance(1599ms);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1.0);
    clock.advance(1ms + 110ms);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_LT(panel->windowOpacity(), 0.6);
    clock.advance(110ms);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1.0);
    EXPECT_EQ(active.current(), user.window);
}

}  // namespace
}  // namespace tavlen
