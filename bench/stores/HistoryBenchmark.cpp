// History load, save and search at the sizes a long-time user reaches. Search runs on every
// keystroke in the sidebar, so it has to stay well under a frame at 10,000 sessions.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "bench/HistoryFixture.h"
#include "model/HistoryFileFormat.h"
#include "stores/HistoryFile.h"
#include "stores/HistorySearch.h"

namespace tavlen {
namespace {

using bench::makeHistory;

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

// What the sidebar's first rows wait for, with texts of realistic sizes (most of the file's bytes):
// the whole history, or only the sessions changed last, read ahead of the rest.
void HistoryLoadFirstRows(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath("history.json");
    HistoryFile::write(path, bench::makeRealisticHistory(10'000, QStringLiteral("me")));
    for (auto _ : state) {
        if (state.range(0) == 1) {
            benchmark::DoNotOptimize(HistoryFile::loadNewest(path, 100));
        } else {
            benchmark::DoNotOptimize(HistoryFile::load(path, QDateTime::currentDateTimeUtc()));
        }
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

// The first key of a new query in a realistic history, the slowest key while typing: it scans
// every session's full text. Argument 1 scans the texts the store folds on its worker.
void HistoryFirstKey(benchmark::State& state) {
    const QList<RewriteHistorySession> sessions = bench::makeRealisticHistory(10'000);
    const QStringList firstKeys{"i", "l", "r", "b", "z"};
    tavlen::HistorySearch search;
    if (state.range(0) == 1) {
        search.useFolded(foldForSearch(sessions));
    }
    qsizetype next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            search.run(sessions, QStringLiteral("me"), firstKeys[next++ % firstKeys.size()]));
    }
}

// What the store does on its worker after each change of the list: every text of a realistic
// history folded for the search, in its several languages and scripts.
void HistoryFold(benchmark::State& state) {
    const QList<RewriteHistorySession> sessions = bench::makeRealisticHistory(10'000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(foldForSearch(sessions));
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
BENCHMARK(HistoryLoadFirstRows)->ArgName("newestOnly")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(HistorySearch)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(HistoryFirstKey)->ArgName("folded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(HistoryFold)->Unit(benchmark::kMillisecond);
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
