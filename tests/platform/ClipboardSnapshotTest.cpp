#include "platform/ClipboardReader.h"
#include "platform/ClipboardServer.h"
#include "platform/ClipboardSnapshot.h"
#include "tests/platform/tools/DesktopTestSupport.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
using desktoptest::conditionTimeoutMs;
using desktoptest::readClipboardTarget;

using desktoptest::ClipboardOwner;
using desktoptest::pngBytes;

// Long enough for a live owner on a loaded machine; the tests with a stopped owner wait it out.
constexpr std::chrono::milliseconds answerTimeout = 3s;
// A piece of a large answer can take a starved owner longer.
constexpr std::chrono::milliseconds largeAnswerTimeout = 20s;

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes;
}

ClipboardSnapshot snapshotOf(const QClipboard& clipboard, const ClipboardServer& server,
                             qsizetype byteLimit = ClipboardSnapshot::defaultByteLimit,
                             std::chrono::milliseconds timeout = answerTimeout) {
    ClipboardReader reader;
    return QCoro::waitFor(ClipboardSnapshot::take(clipboard, server, reader, timeout, byteLimit));
}

bool waitForClipboardText(const QString& text) {
    return QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text() == text; }, conditionTimeoutMs);
}

TEST(ClipboardSnapshot, PutsBackTextAndImageOfAnotherApplicationByteForByte) {
    ClipboardServer server;
    const QByteArray png = pngBytes();
    const QString text = QStringLiteral("Grüße, clipboard ✓");
    // Larger than one X request: the owner sends it in pieces.
    const QByteArray large = randomBytes(3 * 1024 * 1024);
    ClipboardOwner owner({{QStringLiteral("text/plain"), text.toUtf8()},
                          {QStringLiteral("image/png"), png},
                          {QStringLiteral("application/x-tavlen-large"), large}});
    ASSERT_TRUE(owner.waitUntilReady());
    QClipboard& clipboard = *QGuiApplication::clipboard();
    ASSERT_TRUE(waitForClipboardText(text));

    const ClipboardSnapshot snapshot =
        snapshotOf(clipboard, server, ClipboardSnapshot::defaultByteLimit, largeAnswerTimeout);
    EXPECT_TRUE(snapshot.isComplete());
    EXPECT_EQ(snapshot.data(QStringLiteral("image/png")), png);
    EXPECT_TRUE(snapshot.data(QStringLiteral("application/x-tavlen-large")) == large);
    clipboard.setText(QStringLiteral("something else"));
    snapshot.restore(clipboard, server);

    EXPECT_EQ(readClipboardTarget(QStringLiteral("image/png")), png);
    EXPECT_EQ(readClipboardTarget(QStringLiteral("UTF8_STRING")), text.toUtf8());
    EXPECT_TRUE(readClipboardTarget(QStringLiteral("application/x-tavlen-large")) == large);
}

// What the server put back is this application's clipboard too: Qt reads it through X, from a
// window of its own connection, as a paste into one of the program's own fields does.
TEST(ClipboardSnapshot, ThisApplicationPastesWhatWasPutBack) {
    ClipboardServer server;
    const QByteArray png = pngBytes();
    ClipboardOwner owner(
        {{QStringLiteral("text/plain"), QByteArray("put back")}, {QStringLiteral("image/png"), png}});
    ASSERT_TRUE(owner.waitUntilReady());
    QClipboard& clipboard = *QGuiApplication::clipboard();
    ASSERT_TRUE(waitForClipboardText(QStringLiteral("put back")));
    const ClipboardSnapshot snapshot = snapshotOf(clipboard, server);
    clipboard.setText(QStringLiteral("something else"));
    snapshot.restore(clipboard, server);

    EXPECT_TRUE(waitForClipboardText(QStringLiteral("put back")));
    EXPECT_EQ(clipboard.mimeData()->data(QStringLiteral("image/png")), png);
}

// Larger than the largest request the X server takes, big requests included: put back in pieces.
TEST(ClipboardServer, AnswersLargerThanOneRequestInPieces) {
    ClipboardServer server;
    const QByteArray large = randomBytes(20 * 1024 * 1024);
    const QString name = QStringLiteral("application/x-tavlen-large");
    X11Atoms atoms(X11Connection::fromQt()->connection, {"application/x-tavlen-large"});
    ASSERT_TRUE(server.serve({{atoms[0], name, atoms[0], 8, large}}));
    EXPECT_TRUE(readClipboardTarget(name) == large);
}

// A clipboard nobody holds has nobody to ask: the copy is done before the task first waits, so
// that whoever takes it goes on without a turn of the event loop.
TEST(ClipboardSnapshot, AClipboardNobodyHoldsIsTakenAsEmptyAtOnce) {
    ClipboardServer server;
    QClipboard& clipboard = *QGuiApplication::clipboard();
    clipboard.setText(QStringLiteral("ours, then nobody's"));
    clipboard.clear();
    ClipboardReader reader;
    ASSERT_EQ(reader.owner(), 0u);

    QCoro::Task<ClipboardSnapshot> taking = ClipboardSnapshot::take(clipboard, server, reader, answerTimeout);
    ASSERT_TRUE(taking.isReady());
    const ClipboardSnapshot snapshot = QCoro::waitFor(taking);
    EXPECT_TRUE(snapshot.isEmpty());
    EXPECT_TRUE(snapshot.isComplete());
}

TEST(ClipboardSnapshot, LeavesOutFormatsBeyondTheSizeLimitAndKeepsTheRest) {
    ClipboardServer server;
    const QByteArray png = pngBytes();
    ClipboardOwner owner(
        {{QStringLiteral("text/plain"), QByteArray("small")}, {QStringLiteral("image/png"), png}});
    ASSERT_TRUE(owner.waitUntilReady());
    QClipboard& clipboard = *QGuiApplication::clipboard();
    ASSERT_TRUE(waitForClipboardText(QStringLiteral("small")));

    const ClipboardSnapshot snapshot = snapshotOf(clipboard, server, png.size() - 1);
    EXPECT_FALSE(snapshot.formats().contains(QStringLiteral("image/png")));
    EXPECT_EQ(snapshot.data(QStringLiteral("text/plain")), QByteArray("small"));
}

TEST(ClipboardSnapshot, OurOwnContentIsCopiedAndAnEmptyClipboardStaysEmpty) {
    ClipboardServer server;
    QClipboard& clipboard = *QGuiApplication::clipboard();
    clipboard.setText(QStringLiteral("ours"));
    EXPECT_EQ(snapshotOf(clipboard, server).data(QStringLiteral("text/plain")), QByteArray("ours"));

    clipboard.clear();
    const ClipboardSnapshot snapshot = snapshotOf(clipboard, server);
    EXPECT_TRUE(snapshot.isEmpty());
    EXPECT_TRUE(snapshot.isComplete());
    clipboard.setText(QStringLiteral("during the operation"));
    snapshot.restore(clipboard, server);
    EXPECT_EQ(readClipboardTarget(QStringLiteral("UTF8_STRING")), std::nullopt);
}

// A hung application holding the clipboard: the event loop keeps turning while the snapshot waits
// for it, and the snapshot gives up on it.
TEST(ClipboardSnapshot, AStoppedOwnerHoldsUpNeitherTheEventLoopNorTheSnapshot) {
    ClipboardServer server;
    ClipboardOwner owner({{QStringLiteral("text/plain"), QByteArray("held by a hung owner")}});
    ASSERT_TRUE(owner.waitUntilReady());
    QClipboard& clipboard = *QGuiApplication::clipboard();
    ASSERT_TRUE(waitForClipboardText(QStringLiteral("held by a hung owner")));
    owner.stop();

    int turns = 0;
    QTimer everyTurn;
    everyTurn.callOnTimeout([&turns] { ++turns; });
    everyTurn.start(0);
    ClipboardReader reader;
    const ClipboardSnapshot snapshot =
        QCoro::waitFor(ClipboardSnapshot::take(clipboard, server, reader, std::chrono::milliseconds(300)));
    everyTurn.stop();
    EXPECT_GT(turns, 1) << "the event loop stood still while the owner did not answer";
    EXPECT_TRUE(snapshot.isEmpty());
    EXPECT_FALSE(snapshot.isComplete());
}

// A copy made ahead outlives the clipboard it was made for: the server it was taken with may be gone
// before a hung owner's wait runs out.
TEST(ClipboardSnapshot, ACopyWaitingOnAStoppedOwnerOutlivesItsServer) {
    ClipboardOwner owner({{QStringLiteral("text/plain"), QByteArray("held by a hung owner")}});
    ASSERT_TRUE(owner.waitUntilReady());
    QClipboard& clipboard = *QGuiApplication::clipboard();
    ASSERT_TRUE(waitForClipboardText(QStringLiteral("held by a hung owner")));
    owner.stop();

    auto server = std::make_unique<ClipboardServer>();
    ClipboardReader reader;
    QCoro::Task<ClipboardSnapshot> taking =
        ClipboardSnapshot::take(clipboard, *server, reader, std::chrono::milliseconds(300));
    server.reset();
    EXPECT_FALSE(QCoro::waitFor(taking).isComplete());
}

TEST(ClipboardSnapshot, KeepsWhatAnOwnerGaveBeforeItStopped) {
    ClipboardServer server;
    ClipboardOwner owner({{QStringLiteral("image/png"), pngBytes()},
                          {QStringLiteral("text/plain"), QByteArray("given first")}},
                         QStringLiteral("image/png"));
    ASSERT_TRUE(owner.waitUntilReady());
    QClipboard& clipboard = *QGuiApplication::clipboard();
    ASSERT_TRUE(waitForClipboardText(QStringLiteral("given first")));

    const ClipboardSnapshot snapshot = snapshotOf(clipboard, server);
    EXPECT_EQ(snapshot.data(QStringLiteral("text/plain")), QByteArray("given first"));
    EXPECT_FALSE(snapshot.formats().contains(QStringLiteral("image/png")));
    EXPECT_FALSE(snapshot.isComplete());
}

}  // namespace
