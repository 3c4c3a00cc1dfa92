// History load, save and search at the sizes a long-time user reaches. Search runs on every
// keystroke in the sidebar, so it has to stay well under a frame at 10,000 sessions.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "model/HistoryFileFormat.h"
#include "stores/HistoryFile.h"
#include "stores/HistorySearch.h"

namespace tavlen {
namespace {

// Two users, one to three versions per session, a few sentences of text each.
QList<RewriteHistorySession> makeHistory(qsizetype count) {
    const QString words = QStringLiteral(
        "Thanks for the quick reply, I will look at the draft tomorrow morning and send my notes before the "
        "meeting. Could you check the numbers in the second table once more? ");
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
    QList<RewriteHistorySession> sessions;
    sessions.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const QDateTime created = start.addSecs(i * 37);
        RewriteHistorySession session{QUuid::createUuid(),
                                      i % 4 == 0 ? QStringLiteral("other") : QStringLiteral("me"),
                                      words + QString::number(i),
                                      created,
                                      created,
                                      {}};
        for (qsizetype v = 0; v <= i % 3; ++v) {
            session.versions.append(RewriteVersion{QUuid::createUuid(), allRewriteTones[(i + v) % 5],
                                                   words.left(120) + QString::number(v), created.addSecs(v),
                                                   allRewriteGenerationReasons[v % 3]});
        }
        session.updatedAt = session.versions.last().createdAt;
        sessions.append(session);
    }
    return sessions;
}

void HistorySave(benchmark::State& state) {
    QTemporaryDir dir;
    const QList<RewriteHistorySession> sessions = makeHistory(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(HistoryFile::write(dir.filePath("history.json"), sessions));
    }
}

void HistoryLoad(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("history.json");
    HistoryFile::write(path, makeHistory(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(HistoryFile::load(path, QDateTime::currentDateTimeUtc()));
    }
}

void HistorySearch(benchmark::State& state) {
    const QList<RewriteHistorySession> sessions = makeHistory(state.range(0));
    const QStringList keystrokes{"n", "no", "not", "note", "notes", "polish", "tone changed", "zzz"};
    qsizetype next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            searchHistory(sessions, QStringLiteral("me"), keystrokes[next++ % keystrokes.size()]));
    }
}

void HistoryListAll(benchmark::State& state) {
    const QList<RewriteHistorySession> sessions = makeHistory(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(searchHistory(sessions, QStringLiteral("me"), QString()));
    }
}

BENCHMARK(HistorySave)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(HistoryLoad)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(HistorySearch)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(HistoryListAll)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavlen

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
