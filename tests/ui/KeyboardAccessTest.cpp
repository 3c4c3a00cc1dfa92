// What the kit gives keyboard and screen-reader users: every kit button is a Tab stop that runs on
// Space, Return and Enter and shows the focus ring in both appearances; a button is named by its
// label's current title; and Tab follows the reading order of a window whatever was built last.
#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/Contrast.h"
#include "ui/kit/PressableButton.h"
#include "ui/kit/ReadingOrder.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ToggleSwitch.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace tavlen {
namespace {

using Variant = CTButtonStyle::Variant;

// A shown, active window holding `content`, so that focus is real.
std::unique_ptr<QWidget> activeWindowWith(std::initializer_list<QWidget*> content) {
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    for (QWidget* widget : content) {
        layout->addWidget(widget);
    }
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    return window;
}

TEST(KeyboardAccess, KitButtonsAreTabStopsThatRunOnSpaceReturnAndEnter) {
    struct Case {
        const char* name;
        std::function<QAbstractButton*()> make;
    };
    const std::vector<Case> cases{
        {"CTButton",
         [] {
             return CTButton::withText({Variant::secondary, std::nullopt, {}}, "Go");
         }},
        {"PressableButton", [] { return new PressableButton; }},
        {"ToggleSwitch", [] { return new ToggleSwitch; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QAbstractButton> button(c.make());
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
        EXPECT_FALSE(button->focusPolicy() & Qt::ClickFocus) << "a click leaves the focus where it was";
        QSignalSpy clicks(button.get(), &QAbstractButton::clicked);
        QTest::keyClick(button.get(), Qt::Key_Space);
        QTest::keyClick(button.get(), Qt::Key_Return);
        QTest::keyClick(button.get(), Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(clicks.size(), 3);
        QTest::keyClick(button.get(), Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(clicks.size(), 3) << "Ctrl+Return belongs to the view around the button";
        button->setEnabled(false);
        QTest::keyClick(button.get(), Qt::Key_Return);
        EXPECT_EQ(clicks.size(), 3) << "a disabled button does not run";
    }
}

// The ring is drawn in the focus token on the button's edge, whatever its variant, and only while
// the button has the focus.
TEST(KeyboardAccess, TheFocusRingShowsOnEveryVariantInBothAppearances) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        ThemeAppearance::instance().setAppearance(appearance);
        for (const Variant variant : {Variant::primary, Variant::secondary, Variant::subtle, Variant::icon}) {
            SCOPED_TRACE(testing::Message() << "appearance " << static_cast<int>(appearance) << ", variant "
                                            << static_cast<int>(variant));
            auto* button = CTButton::withSymbol({variant, std::nullopt, {}}, "trash", 0, "Delete");
            auto* other = new QLineEdit;
            auto window = activeWindowWith({button, other});
            const QPoint edge(1, button->height() / 2);
            other->setFocus();
            const QColor unfocused = button->grab().toImage().pixelColor(edge);
            button->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(button->hasFocus());
            const QColor focused = button->grab().toImage().pixelColor(edge);
            const QColor ring = themed(CTTheme::focusRing());
            EXPECT_LE(std::abs(focused.red() - ring.red()) + std::abs(focused.green() - ring.green()) +
                          std::abs(focused.blue() - ring.blue()),
                      24)
                << focused.name().toStdString();
            EXPECT_NE(unfocused.rgb(), focused.rgb());
        }
    }
    ThemeAppearance::instance().setAppearance(Appearance::light);
}

// The ring must stand out (3:1, as for any control boundary) on every surface and button fill it
// is drawn on.
TEST(KeyboardAccess, TheFocusRingContrastsWithEverySurfaceItIsDrawnOn) {
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QColor ring = CTTheme::focusRing().resolve(appearance);
        for (const auto& [name, surface] : std::vector<std::pair<const char*, const DynamicColor*>>{
                 {"window", &CTTheme::windowBackground()},
                 {"card", &CTTheme::cardBackground()},
                 {"inset", &CTTheme::insetBackground()},
                 {"sheet", &CTTheme::elevatedBackground()},
                 {"primary button", &CTTheme::ink()}}) {
            EXPECT_GE(contrast(ring, surface->resolve(appearance)), 3.0)
                << name << " in appearance " << static_cast<int>(appearance);
        }
    }
}

TEST(KeyboardAccess, AButtonIsNamedByItsLabelsCurrentTitle) {
    auto* label = new SymbolLabel(QString(), QString());
    std::unique_ptr<CTButton> button(new CTButton({Variant::primary, std::nullopt, {}}, label));
    const auto name = [&] {
        return QAccessible::queryAccessibleInterface(button.get())->text(QAccessible::Name);
    };
    label->setTitle("Continue");
    EXPECT_EQ(name(), "Continue");
    label->setTitle("Finish Setup");
    EXPECT_EQ(name(), "Finish Setup");
    label->setTitle("Terms & Conditions");
    EXPECT_EQ(name(), "Terms & Conditions") << "an ampersand is no mnemonic";
    button->setAccessibleName("Finish setting up");
    EXPECT_EQ(name(), "Finish setting up") << "a name the screen gives wins";
}

// A screen reader meets a kit button as one push button that its press action runs: the widgets
// that draw its label are no objects of their own, which would read its name a second time.
TEST(KeyboardAccess, AButtonIsOneObjectToAScreenReader) {
    struct Case {
        const char* name;
        std::function<QAbstractButton*()> make;
        QString readAs;
    };
    const std::vector<Case> cases{
        {"text",
         [] {
             return CTButton::withText({Variant::secondary, std::nullopt, {}}, "Log In");
         },
         "Log In"},
        {"symbol",
         [] {
             return CTButton::withSymbol({Variant::icon, std::nullopt, {}}, "trash", 0, "Delete");
         },
         "Delete"},
        {"shortcut",
         [] {
             return CTButton::withShortcut({Variant::primary, std::nullopt, {}}, "Replace", "Ctrl+Return");
         },
         "Replace"},
        {"pressable",
         [] {
             auto* button = new PressableButton;
             auto* layout = new QVBoxLayout(button);
             layout->addWidget(new SymbolLabel(QString(), "Rewrite as Casual"));
             button->setAccessibleName("Rewrite as Casual");
             return button;
         },
         "Rewrite as Casual"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QAbstractButton> button(c.make());
        QAccessibleInterface* readAs = QAccessible::queryAccessibleInterface(button.get());
        EXPECT_EQ(readAs->role(), QAccessible::PushButton);
        EXPECT_EQ(readAs->text(QAccessible::Name), c.readAs);
        EXPECT_EQ(readAs->childCount(), 0);
        QSignalSpy clicks(button.get(), &QAbstractButton::clicked);
        ASSERT_NE(readAs->actionInterface(), nullptr);
        readAs->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(clicks.size(), 1);
    }
}

// A part built after the rest (a page, a card's rows) joins Qt's focus chain last; Tab still takes
// it where it stands, skips what is hidden or disabled, and wraps round.
TEST(KeyboardAccess, TabFollowsTheReadingOrderWhateverWasBuiltLast) {
    auto* first = new QLineEdit;
    auto* slot = new QWidget;
    auto* slotLayout = new QVBoxLayout(slot);
    auto* last = new QLineEdit;
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    for (QWidget* widget : {static_cast<QWidget*>(first), slot, static_cast<QWidget*>(last)}) {
        layout->addWidget(widget);
    }
    auto window = activeWindowWith({content});
    auto* built = new QLineEdit;
    auto* hidden = new QLineEdit;
    auto* disabled = new QLineEdit;
    for (QWidget* widget : {built, hidden, disabled}) {
        slotLayout->addWidget(widget);
    }
    hidden->hide();
    disabled->setEnabled(false);
    built->show();
    QCoreApplication::processEvents();
    ASSERT_EQ(last->nextInFocusChain(), built) << "Qt's own chain puts the new part last";

    EXPECT_EQ(ReadingOrder::tabStops(*window), (QList<QWidget*>{first, built, last}));
    first->setFocus();
    const QList<std::pair<bool, QWidget*>> steps{{true, built}, {true, last}, {true, first}, {false, last}};
    for (const auto& [next, expected] : steps) {
        ASSERT_TRUE(ReadingOrder::moveFocus(*window, next));
        EXPECT_EQ(QApplication::focusWidget(), expected);
    }
}

}  // namespace
}  // namespace tavlen
