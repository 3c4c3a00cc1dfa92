// The files the program replaces (the history, its desktop entries) under the failures of the disk
// that holds them: full or read-only while one is written. The file already on the disk stays as
// it was, and the write is reported as failed.
//
// This program runs in a mount namespace of its own, so that it can mount a small file system over
// its data folder (as root, as CI runs, or in a user namespace of its own); the test is skipped
// where neither can be made.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QCoro/QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fstream>
#include <functional>
#include <string>

#include "model/HistoryFileFormat.h"
#include "platform/DesktopEntries.h"
#include "stores/HistoryStore.h"
#include "tests/DideDor/private_mounts.h"

namespace tavlen {
namespace {

const bool kPrivateMounts = didedor::testing::enterPrivateMounts();

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(FileWriteFaultsTest, AWriteTheDiskRefusesFailsAndLeavesTheFileAsItWas) {
    if (!kPrivateMounts) {
        GTEST_SKIP() << "mounting needs a mount namespace of this program's own";
    }
    const QDateTime now(QDate(2025, 3, 1), QTime(12, 0, 0), Qt::UTC);
    struct Writer {
        const char* name;
        // Writes the file while the disk takes it.
        std::function<void(const QString& path)> writeFirst;
        // Writes it again once the disk refuses, checking that the failure is reported.
        std::function<void(const QString& path)> writeRefused;
    };
    const Writer writers[] = {
        {"history",
         [now](const QString& path) {
             ASSERT_FALSE(HistoryFile::write(
                 path, {RewriteHistorySession{QUuid::createUuid(), "u1", "kept", now, now, {}}}));
         },
         [now](const QString& path) {
             HistoryStore store(path, [now] { return now; });
             QSignalSpy failures(&store, &HistoryStore::saveFailed);
             EXPECT_EQ(QCoro::waitFor(store.recordVersion(
                           QString(4096, QLatin1Char('x')), RewriteTone::casual,
                           RewriteGenerationReason::initial, QUuid::createUuid(), "u1", "new")),
                       HistoryChange::saveFailed);
             EXPECT_EQ(failures.count(), 1);
         }},
        {"desktop entry",
         [](const QString& path) {
             ASSERT_TRUE(DesktopEntries::writeEntry(path, DesktopEntries::entryText("/opt/old/tavlen-text")));
         },
         [](const QString& path) {
             EXPECT_FALSE(DesktopEntries::writeEntry(
                 path, DesktopEntries::entryText("/opt/new/tavlen-text" + QString(4096, QLatin1Char('x')))));
         }},
    };
    struct Fault {
        const char* name;
        std::function<void(didedor::testing::SmallFileSystem&, const QString& folder)> apply;
    };
    const Fault faults[] = {
        {"full",
         [](didedor::testing::SmallFileSystem&, const QString& folder) {
             std::ofstream filler((folder + QStringLiteral("/filler")).toStdString(), std::ios::binary);
             const std::string chunk(64 * 1024, 'x');
             while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) &&
                    filler.flush()) {
             }
         }},
        {"read-only", [](didedor::testing::SmallFileSystem& fileSystem,
                         const QString&) { fileSystem.remount(MS_RDONLY); }},
    };
    for (const Writer& writer : writers) {
        for (const Fault& fault : faults) {
            SCOPED_TRACE(std::string(writer.name) + " on a " + fault.name + " disk");
            const QTemporaryDir dir;
            didedor::testing::SmallFileSystem fileSystem(dir.path().toStdString());
            ASSERT_TRUE(fileSystem.mounted());
            const QString path = dir.filePath(QStringLiteral("written"));
            writer.writeFirst(path);
            const QByteArray before = contents(path);
            fault.apply(fileSystem, dir.path());

            writer.writeRefused(path);
            EXPECT_EQ(contents(path), before);
        }
    }
}

}  // namespace
}  // namespace tavlen
