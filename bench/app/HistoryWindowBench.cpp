// The main window with a long history, timed from outside the program on the test desktop as a
// user sees it:
//   launch -> the window mapped -> its first paint -> the history rows painted in the sidebar,
//   a key typed in the sidebar's search -> the filtered list painted.
// tavlen-text runs signed in against the local service double, with 10,000 sessions of realistic
// sizes (three in four the user's) in its history file before it starts. Keys go in through XTest
// and every end point is a paint that the Damage extension reports, checked against the pixels.
// Only keys that change the rows in view are timed: the others change nothing a user could see.
// Goals: first paint < 100 ms and rows < 300 ms after the window maps; search < 10 ms median and
// < 30 ms worst per keystroke.
//
//   scripts/with-desktop.sh build/release/bench/app/bench_app_history_window
//   TAVLEN_TEXT_PROGRAM=/path/to/tavlen-text scripts/with-desktop.sh ...   # another build
#include "bench/HistoryFixture.h"
#include "bench/app/ScreenObserver.h"
#include "bench/app/ScreenPixels.h"
#include "devserver/devserver.h"
#include "services/KeychainService.h"
#include "stores/HistoryFile.h"
#include "stores/HistorySearch.h"
#include "tests/app/support/RunningProgram.h"

#include <benchmark/benchmark.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Clock = ScreenObserver::Clock;
using tavlen::RewriteHistorySession;

constexpr qsizetype sessionCount = 10'000;
const QString userId = QString::fromLatin1(tavlen::devserver::ServiceState::defaultUserId);
// Typed one key at a time, then taken back with BackSpace to the empty field.
const QStringList queries{QStringLiteral("invoice 47"), QStringLiteral("lisbon"), QStringLiteral("room 12"),
                          QStringLiteral("budget"), QStringLiteral("zq")};

double millisecondsBetween(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// History rows, unlike the empty list's label, put ink in every quarter of the list's height.
bool showsRows(const QImage& list) {
    for (int quarter = 0; quarter < 4; ++quarter) {
        const QRect band(0, list.height() * quarter / 4, list.width(), list.height() / 4);
        if (screenpixels::inkIn(list, band) < 30)
            return false;
    }
    return true;
}

struct LaunchTimes {
    double firstPaint = 0;      // after the map
    double rows = 0;            // after the map
    double rowsFromLaunch = 0;  // after the program was started
};

// One key and whether it changes the first rows of the list.
struct Keystroke {
    QString key;
    bool changesRows;
};

// The program, the service double and the history, set up once for every benchmark.
class HistoryWindow {
public:
    HistoryWindow() { setUp(); }

    const QString& problem() const { return problem_; }

    std::optional<LaunchTimes> launch() {
        program_.reset();
        program_.emplace(QString::fromStdString(server_.baseUrl()));
        QDir().mkpath(QFileInfo(program_->historyFile()).path());
        if (!QFile::copy(historyPath(), program_->historyFile()))
            return fail("the history file could not be put in place");
        observer_.drain();
        const Clock::time_point start = Clock::now();
        program_->start();
        const std::optional<ScreenObserver::MappedWindow> window =
            observer_.waitForMappedClient(QSize(700, 500), 10s);
        if (!window)
            return fail("the main window was not mapped");
        window_ = window->area;
        const std::optional<Clock::time_point> painted = observer_.waitForPaint(
            window_, [](const QImage&) { return true; }, 5s);
        if (!painted)
            return fail("the main window was not painted");
        const std::optional<Clock::time_point> rows = observer_.waitForPaint(list(), showsRows, 10s);
        if (!rows)
            return fail("the history rows were not painted");
        return LaunchTimes{millisecondsBetween(window->seen, *painted),
                           millisecondsBetween(window->seen, *rows), millisecondsBetween(start, *rows)};
    }

    // Types every query and takes it back; the times of the keys that change the rows in view.
    std::optional<std::vector<double>> search() {
        if (!program_ && !launch())
            return std::nullopt;
        if (!focusSearchField())
            return fail("the search field could not be focused");
        std::vector<double> times;
        for (const Keystroke& keystroke : keystrokes_) {
            const QImage before = observer_.grab(list());
            observer_.drain();
            const Clock::time_point start = observer_.pressChord({keystroke.key});
            observer_.releaseChord({keystroke.key});
            if (keystroke.changesRows) {
                const std::optional<Clock::time_point> painted = observer_.waitForPaint(
                    list(), [&](const QImage& image) { return image != before; }, 5s);
                if (!painted)
                    return fail("the list did not change after a key");
                times.push_back(millisecondsBetween(start, *painted));
            }
            if (!observer_.waitForQuiet(window_, 150ms, 5s))
                return fail("the window did not settle after a key");
        }
        return times;
    }

private:
    void setUp() {
        if (!observer_.problem().isEmpty()) {
            problem_ = observer_.problem();
            return;
        }
        const QList<RewriteHistorySession> history =
            tavlen::bench::makeRealisticHistory(sessionCount, userId);
        if (const std::optional<QString> error = tavlen::HistoryFile::write(historyPath(), history)) {
            problem_ = QStringLiteral("the history file could not be written: ") + *error;
            return;
        }
        planKeystrokes(history);
        server_.start();
        tavlen::devserver::UserUpdate onboarded;
        onboarded.shouldShowOnboarding = false;
        server_.control().updateUser(onboarded);
        QCoro::waitFor(tavlen::KeychainService::testItem().save(
            QString::fromStdString(server_.control().issueSession().token)));
        launch();  // the first launch fills the system's caches; it is not measured
    }

    void planKeystrokes(const QList<RewriteHistorySession>& history) {
        const auto firstRows = [&](const QString& query) {
            QList<QUuid> ids;
            for (const RewriteHistorySession& session :
                 tavlen::searchHistory(history, userId, query).mid(0, 5))
                ids.append(session.id);
            return ids;
        };
        QList<QUuid> shown = firstRows(QString());
        const auto add = [&](const QString& key, const QString& query) {
            const QList<QUuid> rows = firstRows(query);
            keystrokes_.push_back(Keystroke{key, rows != shown});
            shown = rows;
        };
        for (const QString& query : queries) {
            for (qsizetype typed = 1; typed <= query.size(); ++typed)
                add(query[typed - 1] == QLatin1Char(' ') ? QStringLiteral("space") : query.mid(typed - 1, 1),
                    query.left(typed));
            for (qsizetype typed = query.size() - 1; typed >= 0; --typed)
                add(QStringLiteral("BackSpace"), query.left(typed));
        }
    }

    bool focusSearchField() {
        const QJsonArray field = program_->state().value(QStringLiteral("searchField")).toArray();
        if (field.size() != 2 ||
            !apptest::runTool(
                QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(field[0].toInt()),
                 QString::number(field[1].toInt()), QStringLiteral("click"), QStringLiteral("1")}))
            return false;
        return observer_.waitForQuiet(window_, 300ms, 5s);
    }

    // The history list's rows, left of where a scroll bar could show.
    QRect list() const {
        return QRect(window_.left() + 14, window_.top() + 200, 180, window_.height() - 220);
    }

    QString historyPath() const { return folder_.filePath(QStringLiteral("history.json")); }

    std::nullopt_t fail(const char* failure) {
        if (problem_.isEmpty())
            problem_ = QString::fromLatin1(failure);
        return std::nullopt;
    }

    ScreenObserver observer_;
    tavlen::devserver::DevServer server_;
    QTemporaryDir folder_;
    std::vector<Keystroke> keystrokes_;
    std::optional<apptest::RunningProgram> program_;
    QRect window_;
    QString problem_;
};

// Made by the first benchmark, ended before the application object.
std::unique_ptr<HistoryWindow> sharedWindow;

HistoryWindow& historyWindow() {
    if (!sharedWindow)
        sharedWindow = std::make_unique<HistoryWindow>();
    return *sharedWindow;
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void BM_Launch(benchmark::State& state) {
    HistoryWindow& window = historyWindow();
    std::vector<double> firstPaint, rows, rowsFromLaunch;
    for (auto _ : state) {
        const std::optional<LaunchTimes> times = window.problem().isEmpty() ? window.launch() : std::nullopt;
        if (!times) {
            state.SkipWithError(window.problem().toStdString().c_str());
            return;
        }
        firstPaint.push_back(times->firstPaint);
        rows.push_back(times->rows);
        rowsFromLaunch.push_back(times->rowsFromLaunch);
        state.SetIterationTime(times->rows / 1000.0);
    }
    state.counters["map_to_first_paint_ms"] = median(firstPaint);
    state.counters["map_to_rows_ms"] = median(rows);
    state.counters["launch_to_rows_ms"] = median(rowsFromLaunch);
    state.counters["max_map_to_rows_ms"] = *std::max_element(rows.begin(), rows.end());
}

void BM_SearchKeystroke(benchmark::State& state) {
    HistoryWindow& window = historyWindow();
    std::vector<double> all;
    for (auto _ : state) {
        const std::optional<std::vector<double>> times =
            window.problem().isEmpty() ? window.search() : std::nullopt;
        if (!times || times->empty()) {
            state.SkipWithError(window.problem().toStdString().c_str());
            return;
        }
        all.insert(all.end(), times->begin(), times->end());
        state.SetIterationTime(median(*times) / 1000.0);
    }
    state.counters["median_ms"] = median(all);
    state.counters["max_ms"] = *std::max_element(all.begin(), all.end());
    state.counters["keys"] = static_cast<double>(all.size());
}

BENCHMARK(BM_Launch)
    ->Name("HistoryWindow/launch_to_rows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);
BENCHMARK(BM_SearchKeystroke)
    ->Name("HistoryWindow/search_keystroke")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedWindow.reset();
    return 0;
}
