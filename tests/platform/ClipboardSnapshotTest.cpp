#include "platform/ClipboardSnapshot.h"
#include "tests/platform/tools/DesktopTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using desktoptest::conditionTimeoutMs;
using desktoptest::readClipboardTarget;

using desktoptest::ClipboardOwner;
using desktoptest::pngBytes;

TEST(ClipboardSnapshot, PutsBackTextAndImageOfAnotherApplicationByteForByte) {
    const QByteArray png = pngBytes();
    const QString text = QStringLiteral("Grüße, clipboard ✓");
    ClipboardOwner owner({{QStringLiteral("text/plain"), text.toUtf8()}, {QStringLiteral("image/png"), png}});
    ASSERT_TRUE(owner.waitUntilReady());
    QClipboard& clipboard = *QGuiApplication::clipboard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.text() == text; }, conditionTimeoutMs));

    const ClipboardSnapshot snapshot = ClipboardSnapshot::take(clipboard);
    EXPECT_EQ(snapshot.data(QStringLiteral("image/png")), png);
    clipboard.setText(QStringLiteral("something else"));
    snapshot.restore(clipboard);

    EXPECT_EQ(readClipboardTarget(QStringLiteral("image/png")), png);
    EXPECT_EQ(readClipboardTarget(QStringLiteral("UTF8_STRING")), text.toUtf8());
}

TEST(ClipboardSnapshot, LeavesOutFormatsBeyondTheSizeLimitAndKeepsTheRest) {
    const QByteArray png = pngBytes();
    ClipboardOwner owner(
        {{QStringLiteral("text/plain"), QByteArray("small")}, {QStringLiteral("image/png"), png}});
    ASSERT_TRUE(owner.waitUntilReady());
    QClipboard& clipboard = *QGuiApplication::clipboard();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return clipboard.text() == QStringLiteral("small"); }, conditionTimeoutMs));

    const ClipboardSnapshot snapshot = ClipboardSnapshot::take(clipboard, png.size() - 1);
    EXPECT_FALSE(snapshot.formats().contains(QStringLiteral("image/png")));
    EXPECT_EQ(snapshot.data(QStringLiteral("text/plain")), QByteArray("small"));
}

TEST(ClipboardSnapshot, AnEmptyClipboardStaysEmpty) {
    QClipboard& clipboard = *QGuiApplication::clipboard();
    clipboard.setText(QStringLiteral("ours"));
    clipboard.clear();
    const ClipboardSnapshot snapshot = ClipboardSnapshot::take(clipboard);
    EXPECT_TRUE(snapshot.isEmpty());
    clipboard.setText(QStringLiteral("during the operation"));
    snapshot.restore(clipboard);
    EXPECT_EQ(readClipboardTarget(QStringLiteral("UTF8_STRING")), std::nullopt);
}

}  // namespace
