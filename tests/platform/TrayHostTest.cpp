// The tray question on the test desktop, asked by a process without a GUI application: the
// program asks it on a worker that may still run while the application ends, so it must reach the
// X server over a connection of its own.
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/platform/tools/DesktopTestSupport.h"

namespace {

using desktoptest::conditionTimeoutMs;

QByteArray askWhetherATrayRuns() {
    QProcess question;
    question.start(QStringLiteral(TAVLEN_TRAY_QUESTION), {});
    question.waitForFinished(conditionTimeoutMs);
    return question.readAllStandardOutput().trimmed();
}

TEST(TrayHost, APanelThatEmbedsTrayIconsIsFoundWhileItRuns) {
    // The test desktop runs no panel.
    EXPECT_EQ(askWhetherATrayRuns(), "no");
    QProcess panel;
    panel.start(QStringLiteral("trayer"), {});
    ASSERT_TRUE(panel.waitForStarted());
    EXPECT_TRUE(QTest::qWaitFor([] { return askWhetherATrayRuns() == "yes"; }, conditionTimeoutMs));
    panel.terminate();
    ASSERT_TRUE(panel.waitForFinished(conditionTimeoutMs));
    EXPECT_TRUE(QTest::qWaitFor([] { return askWhetherATrayRuns() == "no"; }, conditionTimeoutMs));
}

}  // namespace
