// What Qt draws itself (the menu bar, menus, message boxes) follows the appearance the pages are
// painted in, and a message box is wide enough for its title.
#include "ui/kit/ApplicationPalette.h"
#include "ui/kit/Contrast.h"
#include "ui/kit/MessageBoxTitle.h"
#include "ui/kit/ThemeAppearance.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>

#include <functional>
#include <memory>

namespace tavlen {
namespace {

// Tests here change two process-wide things, the theme appearance and the application palette, so
// the fixture's destructor puts both back for whichever test runs next.
class StockSurfaces : public testing::Test {
protected:
    // The order matters: the follower goes first, so anything tied to its lifetime has ended
    // before the appearance changes back to light, and the palette is restored last so that it has
    // the final word.
    ~StockSurfaces() override {
        follower_.reset();
        ThemeAppearance::instance().setAppearance(Appearance::light);
        QApplication::setPalette(desktopPalette_);
    }

    // Initialised while the fixture is constructed, before a test body runs, so it holds the
    // palette from before any following began.
    const QPalette desktopPalette_ = QApplication::palette();
    std::unique_ptr<QObject> follower_ = std::make_unique<QObject>();
};

TEST_F(StockSurfaces, MenusAndMessageBoxesFollowTheAppearance) {
    followThemeInApplicationPalette(*follower_);
    struct Surface {
        const char* name;
        // A factory rather than a widget, so each surface is built afresh after the appearance has
        // been switched.
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const std::vector<Surface> surfaces{
        {"menu bar",
         [] {
             auto bar = std::make_unique<QMenuBar>();
             bar->addMenu(QStringLiteral("Tavlen Text"));
             bar->resize(300, 28);
             return bar;
         }},
        {"menu",
         [] {
             auto menu = std::make_unique<QMenu>();
             menu->addAction(QStringLiteral("Delete"));
             return menu;
         }},
        {"message box",
         [] {
             return std::make_unique<QMessageBox>(QMessageBox::Warning, "Delete", "Delete this session?");
         }},
    };
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        ThemeAppearance::instance().setAppearance(appearance);
        const bool dark = appearance == Appearance::dark;
        for (const Surface& surface : surfaces) {
            SCOPED_TRACE(std::string(surface.name) + (dark ? " in dark" : " in light"));
            std::unique_ptr<QWidget> widget = surface.make();
            widget->ensurePolished();
            const QImage shot = widget->grab().toImage();
            // Samples near the bottom left corner, clear of the outermost pixels: in an image 28
            // pixels high this is row 25.
            const QColor corner = shot.pixelColor(2, shot.height() - 3);
            // Checks both directions at once: a dark background in light mode fails just as a
            // light one does in dark mode.
            EXPECT_EQ(corner.lightnessF() < 0.5, dark) << corner.name().toStdString();
            const QPalette& palette = widget->palette();
            EXPECT_GE(contrast(palette.color(QPalette::WindowText), palette.color(QPalette::Window)), 4.5);
        }
    }
}

TEST_F(StockSurfaces, AMessageBoxIsWideEnoughForItsTitle) {
    QMessageBox box(QMessageBox::Information, "An update is available but cannot be verified", "Up to date.");
    fitTitle(box);
    box.show();
    // The width is read only once the window is on screen; a window that never appears ends the
    // test here.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    EXPECT_GT(box.width(), QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()));
}

}  // namespace
}  // namespace tavlen
