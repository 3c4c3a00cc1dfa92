// The program on a screen with little room: 1920 x 1080 pixels at a scale factor of 2, where the
// windows' usual sizes are larger than the screen.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QProcess>
#include <QRect>
#include <QTest>

#include "tests/app/support/EndToEndFixture.h"

namespace {

using namespace endtoend;

// QRect's contains lets a window touch the edges: one 1920 wide at x = 0 fits, one 1921 wide does
// not.
const QRect screenArea(0, 0, 1920, 1080);

// The program's windows on the screen, in its pixels.
QList<QRect> programWindows() {
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--class"), QStringLiteral("^Tavlen Text$")});
    search.waitForFinished(apptest::conditionTimeoutMs);
    QList<QRect> windows;
    // Each id ends with a line break, so "12\n34\n" splits into "12", "34" and an empty piece,
    // which must not be queried as a window.
    for (const QByteArray& id : search.readAllStandardOutput().split('\n')) {
        if (id.isEmpty())
            continue;
        QProcess geometry;
        geometry.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                   QStringLiteral("--shell"), QString::fromLatin1(id)});
        geometry.waitForFinished(apptest::conditionTimeoutMs);
        // With --shell the tool prints lines such as X=10; the part before the sign becomes the
        // key and the part after it the number.
        QMap<QString, int> values;
        for (const QString& line :
             QString::fromLatin1(geometry.readAllStandardOutput()).split(QLatin1Char('\n')))
            values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
        // A value that was not printed counts as 0. If the query yields nothing, the rectangle is
        // null, which screenArea does not contain, so the test fails.
        windows << QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                         values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
    }
    return windows;
}

TEST_F(EndToEndTest, AtScaleTwoTheWindowAndTheSetUpSheetFitTheScreen) {
    // A new account: the set-up sheet opens over the main window.
    signInDirectly(false);
    RunningProgram program(serviceUrl());
    // Set before the start, since a running process keeps the environment it was given. At factor
    // 2 the screen offers only 960 x 540 of the program's own units.
    program.environment().insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    startProgram(program);
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "onboarding") == QLatin1String("Continue");
    })) << program.output().toStdString();
    screenshot(QStringLiteral("app-scale-2-set-up"));

    const QList<QRect> windows = programWindows();
    // The main window and the sheet. Without this count, an empty list would pass the loop below
    // unchecked.
    ASSERT_EQ(windows.size(), 2);
    for (const QRect& window : windows)
        EXPECT_TRUE(screenArea.contains(window))
            << window.x() << "," << window.y() << " " << window.width() << "x" << window.height();

    // The sheet's button is in view: clicked where it shows, it leads through the pages.
    for (int page = 1; page <= 3; ++page) {
        // Read again for each page, as the button can move between pages.
        const QJsonArray button = program.state().value(QStringLiteral("onboardingButton")).toArray();
        ASSERT_EQ(button.size(), 2);
        const QPoint centre(button[0].toInt(), button[1].toInt());
        ASSERT_TRUE(screenArea.contains(centre)) << centre.x() << "," << centre.y();
        ASSERT_TRUE(runTool(QStringLiteral("xdotool"),
                            {QStringLiteral("mousemove"), QString::number(centre.x()),
                             QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")}));
        // Pages count from 0, so the first click leads to page 1. Waiting here keeps the next
        // round from reading the old page's button.
        ASSERT_TRUE(program.waitForState([page](const QJsonObject& state) {
            return state.value(QStringLiteral("onboardingPage")).toInt() == page;
        })) << page;
    }
    EXPECT_EQ(text(program.state(), "onboarding"), QStringLiteral("Finish Setup"));
}

}  // namespace
