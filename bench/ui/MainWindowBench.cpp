// The main window with a long history: one keystroke in the sidebar search (search, list update
// and the repaint of the visible rows) and the shell's first paint; and the detail page of one
// very long session. Aims: under 10 ms per keystroke, under 100 ms to the shell's first paint with
// 10,000 sessions and under 100 ms to the first paint of a 1,000,000-character session. Runs
// offscreen:
//   build/release/bench/ui/bench_ui_main_window
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QSettings>
#include <QTemporaryDir>

#include "bench/HistoryFixture.h"
#include "services/AnalyticsTracking.h"
#include "stores/HistoryFile.h"
#include "stores/TokenVault.h"
#include "tests/ui/MainWindowTestHost.h"
#include "ui/main/HistoryDetailView.h"
#include "ui/main/HistorySidebar.h"
#include "ui/main/MainShellView.h"

namespace tavlen {
namespace {

const QString userId = QStringLiteral("me");

class NoVault : public TokenVault {
public:
    QCoro::Task<> save(QString) override { co_return; }
    TokenRead prepareRead() override {
        return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    }
    QCoro::Task<> remove() override { co_return; }
};

class NoAnalytics : public AnalyticsTracking {
public:
    void capture(const QString&, const QVariantMap&) override {}
    void identify(const QString&) override {}
    void reset() override {}
    void forgetUserIfAny() override {}
};

// The stores the shell reads, with `count` sessions in the history file, loaded.
class World {
public:
    explicit World(qsizetype count) {
        HistoryFile::write(historyPath(), bench::makeHistory(count, userId));
        history = std::make_unique<HistoryStore>(historyPath());
        while (!history->isLoaded()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        host = std::make_unique<RecordingHost>(auth, *history, usage, shortcuts);
    }

    QString historyPath() const { return dir.filePath(QStringLiteral("history.json")); }

    QTemporaryDir dir;
    QSettings settings{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    NoVault vault;
    NoAnalytics analytics;
    AuthStore auth{
        NativeAuthClient(QUrl(QStringLiteral("http://127.0.0.1:9"))), vault, {}, analytics, settings};
    std::unique_ptr<HistoryStore> history;
    UsageStatsStore usage{auth, NativeAuthClient(QUrl(QStringLiteral("http://127.0.0.1:9")))};
    AcceptingHotKeys hotKeys;
    ShortcutStore shortcuts{hotKeys, settings};
    std::unique_ptr<RecordingHost> host;
};

NativeUser benchUser() {
    NativeUser user;
    user.id = userId;
    user.name = QStringLiteral("Bench");
    return user;
}

void BM_SidebarSearchKeystroke(benchmark::State& state) {
    World world(state.range(0));
    MainShellView shell(*world.host, benchUser());
    shell.resize(1040, 727);
    shell.show();
    QCoreApplication::processEvents();
    QLineEdit* search = shell.sidebar().searchField();
    QWidget* rows = shell.sidebar().historyList()->viewport();
    const QStringList keystrokes{"n", "no", "not", "note", "notes", "notes 1", "notes 12", "notes 1", "",
                                 "p", "po", "pol", "poli", "polis", "polish",  "zzz",      ""};
    qsizetype next = 0;
    for (auto _ : state) {
        search->setText(keystrokes[next++ % keystrokes.size()]);
        rows->repaint();
    }
}

void BM_ShellFirstPaint(benchmark::State& state) {
    World world(state.range(0));
    for (auto _ : state) {
        auto shell = std::make_unique<MainShellView>(*world.host, benchUser());
        shell->resize(1040, 727);
        shell->show();
        benchmark::DoNotOptimize(shell->grab());
        state.PauseTiming();
        shell.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// The detail page of one session whose original and output are `range(0)` characters each (words,
// and one unbroken token), from building the page to its first paint at the window's default size.
void BM_DetailFirstPaint(benchmark::State& state) {
    World world(0);
    QString words;
    while (words.size() < state.range(0)) {
        words += QStringLiteral("lorem ipsum dolor sit amet ");
    }
    words.truncate(state.range(0));
    const QDateTime when(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    const RewriteHistorySession session{
        QUuid::createUuid(),
        userId,
        words,
        when,
        when,
        {{QUuid::createUuid(), RewriteTone::polish, QString(state.range(0), QLatin1Char('x')), when,
          RewriteGenerationReason::initial}}};
    for (auto _ : state) {
        auto detail =
            std::make_unique<HistoryDetailView>(*world.host, session, [](const RewriteHistorySession&) {});
        detail->resize(1040 - HistorySidebar::idealWidth, 727);
        detail->show();
        benchmark::DoNotOptimize(detail->grab());
        state.PauseTiming();
        detail.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_SidebarSearchKeystroke)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShellFirstPaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetailFirstPaint)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavlen

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
