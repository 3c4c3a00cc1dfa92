// The desktop's opener as it runs for real: stand-in xdg-open scripts, alone on PATH, which note
// the address they were given and end the way a real one does on a desktop with or without a
// browser. The machine's own xdg-open is never found: it would open the machine's browser.
#include "platform/UrlOpener.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using tavlen::openWithDesktop;

constexpr int timeoutMs = 20000;

class UrlOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        originalPath_ = qgetenv("PATH");
        // The stand-ins need only the shell's built-ins.
        qputenv("PATH", bin_.path().toUtf8());
    }
    void TearDown() override { qputenv("PATH", originalPath_); }

    // An xdg-open that appends its argument to `opened` and then runs `ending`. It replaces the
    // previous one as a new file, so that one still running reads on undisturbed.
    void installOpener(const QByteArray& ending) {
        const QString target = bin_.filePath(QStringLiteral("xdg-open"));
        QFile script(target + QStringLiteral(".new"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho \"$1\" >> '" + openedFile().toUtf8() + "'\n" + ending + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(target);
        ASSERT_TRUE(script.rename(target));
    }
    QString openedFile() const { return bin_.filePath(QStringLiteral("opened")); }
    QStringList opened() const {
        QFile file(openedFile());
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                   : QStringList();
    }

    QTemporaryDir bin_;
    QByteArray originalPath_;
};

TEST_F(UrlOpenerTest, AnOpenerThatFailsOrCannotRunIsReportedAfterTheCallReturned) {
    const struct {
        const char* name;
        QByteArray ending;  // empty: no xdg-open at all
    } cases[] = {
        {"no browser configured", "exit 3"},
        {"the action failed", "exit 4"},
        {"crashed", "kill -9 $$"},
        {"not installed", {}},
    };
    for (const auto& c : cases) {
        QFile::remove(bin_.filePath(QStringLiteral("xdg-open")));
        if (!c.ending.isEmpty()) {
            installOpener(c.ending);
        }
        int failures = 0;
        openWithDesktop(QUrl(QStringLiteral("https://tavlentext.com/a b")), [&] { ++failures; });
        EXPECT_EQ(failures, 0) << c.name << ": reported before the call returned";
        ASSERT_TRUE(QTest::qWaitFor([&] { return failures > 0; }, timeoutMs)) << c.name;
        EXPECT_EQ(failures, 1) << c.name;
    }
    EXPECT_EQ(opened(), QStringList(3, QStringLiteral("https://tavlentext.com/a%20b")));
}

TEST_F(UrlOpenerTest, AnOpenerThatSucceedsReportsNothing) {
    installOpener("exit 0");
    int failures = 0;
    openWithDesktop(QUrl(QStringLiteral("https://tavlentext.com/support")), [&] { ++failures; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened().size() == 1; }, timeoutMs));

    // A failing open started after the first one ran: once it is reported, the first has ended too.
    installOpener("exit 1");
    int laterFailures = 0;
    openWithDesktop(QUrl(QStringLiteral("https://tavlentext.com/privacy")), [&] { ++laterFailures; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return laterFailures == 1; }, timeoutMs));
    EXPECT_EQ(failures, 0);
}

}  // namespace
