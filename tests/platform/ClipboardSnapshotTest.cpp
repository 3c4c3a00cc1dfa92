#include "platform/ClipboardSnapshot.h"
#include "tests/platform/tools/DesktopTestSupport.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using desktoptest::conditionTimeoutMs;
using desktoptest::readClipboardTarget;

QByteArray pngBytes() {
    QImage image(23, 17, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 11, y * 13, (x * y) % 256, 200));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Another application owning the clipboard with text and an image, for as long as it lives.
class ClipboardOwner {
public:
    ClipboardOwner(const QString& text, const QByteArray& png) {
        writeFile(QStringLiteral("text"), text.toUtf8());
        writeFile(QStringLiteral("png"), png);
        m_process.start(desktoptest::clipboardOwnerPath(),
                        {QStringLiteral("text/plain=") + m_folder.filePath(QStringLiteral("text")),
                         QStringLiteral("image/png=") + m_folder.filePath(QStringLiteral("png"))});
    }
    ~ClipboardOwner() {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool waitUntilReady() {
        return QTest::qWaitFor([&] { return m_process.readAllStandardOutput().contains("ready"); },
                               conditionTimeoutMs);
    }

private:
    void writeFile(const QString& name, const QByteArray& bytes) {
        QFile file(m_folder.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    QTemporaryDir m_folder;
    QProcess m_process;
};

TEST(ClipboardSnapshot, PutsBackTextAndImageOfAnotherApplicationByteForByte) {
    const QByteArray png = pngBytes();
    const QString text = QStringLiteral("Grüße, clipboard ✓");
    ClipboardOwner owner(text, png);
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
    ClipboardOwner owner(QStringLiteral("small"), png);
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
