// The icon a panel shows for the program: a panel that shows tray items over D-Bus starts after the
// program, as at a login whose panel comes up late, and finds the item with the installed symbolic
// icon's name and colour pixels; the windows carry the program's icon too.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "tests/app/support/EndToEndFixture.h"

namespace {

using namespace endtoend;

QVariant trayItemProperty(const QString& item, const QString& name) {
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    QDBusMessage get = QDBusMessage::createMethodCall(item.left(slash), item.mid(slash),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
    return reply.arguments().isEmpty() ? QVariant()
                                       : reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// The largest image of an IconPixmap value: (width, height, ARGB32 bytes in network order).
QImage largestImage(const QVariant& pixmaps) {
    QImage largest;
    const QDBusArgument argument = pixmaps.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        if (width * height * 4 != bytes.size() || width <= largest.width())
            continue;
        largest = QImage(width, height, QImage::Format_ARGB32);
        for (int i = 0; i < width * height; ++i) {
            const auto* pixel = reinterpret_cast<const uchar*>(bytes.constData()) + 4 * i;
            largest.setPixel(i % width, i / width, qRgba(pixel[1], pixel[2], pixel[3], pixel[0]));
        }
    }
    argument.endArray();
    return largest;
}

// How far apart the lightest and the darkest opaque pixels are, from 0 to 1: a glyph of one colour
// has none, and disappears on a panel of that colour.
float lightnessSpread(const QImage& image) {
    float lightest = 0;
    float darkest = 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour.alphaF() < 0.9)
                continue;
            lightest = std::max(lightest, colour.lightnessF());
            darkest = std::min(darkest, colour.lightnessF());
        }
    }
    return std::max(0.0F, lightest - darkest);
}

QByteArray windowIconProperty() {
    QProcess search;
    // The program's own window: the window manager's frame carries the same title.
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--all"),
                  QStringLiteral("--class"), QStringLiteral("--name"), QStringLiteral("^Tavlen Text$")});
    if (!search.waitForFinished(apptest::conditionTimeoutMs))
        return {};
    QProcess xprop;
    xprop.start(
        QStringLiteral("xprop"),
        {QStringLiteral("-id"), QString::fromLatin1(search.readAllStandardOutput().split('\n').first()),
         QStringLiteral("_NET_WM_ICON")});
    return xprop.waitForFinished(apptest::conditionTimeoutMs) ? xprop.readAllStandardOutput() : QByteArray();
}

TEST_F(EndToEndTest, APanelThatStartsLaterShowsTheIconByNameAndInColour) {
    // The package's symbolic icon where the program's icon theme finds it, as once installed.
    QTemporaryDir share;
    const QString apps = share.filePath(QStringLiteral("icons/hicolor/symbolic/apps"));
    ASSERT_TRUE(QDir().mkpath(apps));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TAVLEN_SYMBOLIC_ICON),
                            apps + QStringLiteral("/tavlen-text-symbolic.svg")));
    RunningProgram program(serviceUrl());
    program.addDataFolder(share.path());
    startProgram(program);
    // The test desktop has no panel: the menu bar carries the tray's items until one starts.
    ASSERT_TRUE(program.clickMenuItem(QStringLiteral("menuBar"), QStringLiteral("Tray Menu")));
    ASSERT_TRUE(key(QStringLiteral("Escape")));

    QProcess panel;
    panel.start(QStringLiteral(TAVLEN_TRAY_HOST), {});
    QString item;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            panel.waitForReadyRead(100);
            for (const QByteArray& line : panel.readAllStandardOutput().split('\n')) {
                if (line.startsWith("item "))
                    item = QString::fromUtf8(line.mid(5));
            }
            return !item.isEmpty();
        },
        apptest::conditionTimeoutMs))
        << program.output().toStdString();

    EXPECT_EQ(trayItemProperty(item, QStringLiteral("IconName")).toString(),
              QStringLiteral("tavlen-text-symbolic"));
    const QImage pixels = largestImage(trayItemProperty(item, QStringLiteral("IconPixmap")));
    ASSERT_FALSE(pixels.isNull());
    EXPECT_GT(lightnessSpread(pixels), 0.25);
    EXPECT_TRUE(windowIconProperty().startsWith("_NET_WM_ICON(CARDINAL) = "))
        << windowIconProperty().toStdString();
    panel.terminate();
    panel.waitForFinished();
}

}  // namespace
