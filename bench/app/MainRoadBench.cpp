// The main road timed from outside the program, on the test desktop, as a user would see it:
//   hot key -> the tone picker painted,
//   tone key -> the first rewritten words painted in the preview,
//   Replace (Ctrl+Return) -> the new text painted in the editor,
//   Undo Last Replace, picked right after -> the original text painted in the editor.
// tavlen-text runs signed in against the local service double (30 ms between streamed words),
// with mousepad as the user's editor. Keys go in through XTest and every end point is a paint that
// the Damage extension reports, checked against the pixels, so nothing inside the program is
// trusted for a time. Each benchmark runs the whole road per iteration and times its own step; the
// median is the counter to compare. Goals: picker < 50 ms, first text <= 35 ms, Replace < 25 ms.
//
//   scripts/with-desktop.sh build/debug/bench/app/bench_app_main_road
//   TAVLEN_TEXT_PROGRAM=/path/to/tavlen-text scripts/with-desktop.sh ...   # another build
#include "bench/app/ScreenObserver.h"
#include "bench/app/ScreenPixels.h"
#include "devserver/devserver.h"
#include "services/KeychainService.h"
#include "tests/app/support/RunningProgram.h"
#include "tests/platform/tools/DesktopTestSupport.h"

#include <benchmark/benchmark.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Clock = ScreenObserver::Clock;

const QString original = QStringLiteral("this are a draft that need some fixing before we send it");

// Rewritten text in the preview's result box, which takes the middle band of the panel and holds
// no ink before the first words (its caret is in the accent colour). The band stays inside the
// box while the panel's appear animation scales it.
bool showsRewrittenText(const QImage& panel) {
    const QRect band(panel.width() / 10, panel.height() * 42 / 100, panel.width() * 8 / 10,
                     panel.height() / 4);
    return screenpixels::inkIn(panel, band) >= 20;
}

double millisecondsBetween(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

struct RoadTimes {
    double picker = 0;
    double firstText = 0;
    double replace = 0;
    double undo = 0;
};

// The program, the service double and the editor, set up once for every benchmark.
class Road {
public:
    Road() : server_(tavlen::devserver::DevServerOptions{30ms}) { setUp(); }

    const QString& problem() const { return problem_; }

    std::optional<RoadTimes> run() {
        RoadTimes times;
        if (!step(selectAll(), "the editor did not select its text") ||
            !step(timePicker(times.picker), "the tone picker was not painted") ||
            !step(timeFirstText(times.firstText), "no rewritten text was painted") ||
            !step(timeReplace(times.replace), "the replaced text was not painted in the editor") ||
            !step(timeUndo(times.undo), "the undone text was not painted in the editor") ||
            !step(program_->waitForState([](const QJsonObject& state) {
                return state.value(QStringLiteral("hud")).toString().isEmpty();
            }),
                  "the HUD stayed"))
            return std::nullopt;
        return times;
    }

private:
    void setUp() {
        if (!observer_.problem().isEmpty()) {
            problem_ = observer_.problem();
            return;
        }
        server_.start();
        tavlen::devserver::UserUpdate unlimited;
        unlimited.quotaLimit = 1'000'000;
        unlimited.quotaRemaining = 1'000'000;
        server_.control().updateUser(unlimited);
        tavlen::KeychainService keychain(QStringLiteral("tavlen-text"),
                                         QStringLiteral("native-session-token"));
        QCoro::waitFor(keychain.save(QString::fromStdString(server_.control().issueSession().token)));
        program_.emplace(QString::fromStdString(server_.baseUrl()));
        program_->start();
        if (!program_->waitForState([](const QJsonObject& state) {
                return state.value(QStringLiteral("page")).toString() == QLatin1String("signedIn");
            })) {
            problem_ = QStringLiteral("tavlen-text did not start signed in: ") + program_->output();
            return;
        }
        if (!openEditor())
            return;
        run();  // the first road builds the panels; it is not measured
    }

    bool step(bool done, const char* failure) {
        if (!done && problem_.isEmpty())
            problem_ = QString::fromLatin1(failure);
        return done;
    }

    bool openEditor() {
        const QString file = folder_.filePath(QStringLiteral("draft.txt"));
        QFile draft(file);
        draft.open(QIODevice::WriteOnly);
        draft.write(original.toUtf8());
        draft.close();
        // A steady caret, so that only the text changes what the editor shows.
        const QString config = folder_.filePath(QStringLiteral("config"));
        QDir().mkpath(config + QStringLiteral("/gtk-3.0"));
        QFile settings(config + QStringLiteral("/gtk-3.0/settings.ini"));
        settings.open(QIODevice::WriteOnly);
        settings.write("[Settings]\ngtk-cursor-blink=false\n");
        settings.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder_.filePath(QStringLiteral("data")));
        editor_ = std::make_unique<desktoptest::LaunchedWindow>(
            QStringLiteral("mousepad"), QStringList{QStringLiteral("--disable-server"), file}, environment);
        const std::optional<X11WindowId> window = editor_->waitUntilActive();
        // Top left, clear of the panels in the middle of the screen and the HUD at the bottom.
        if (!window ||
            !apptest::runTool(QStringLiteral("xdotool"),
                              {QStringLiteral("windowmove"), QString::number(*window), QStringLiteral("0"),
                               QStringLiteral("0"), QStringLiteral("windowsize"), QString::number(*window),
                               QStringLiteral("640"), QStringLiteral("320")})) {
            problem_ = QStringLiteral("mousepad did not open");
            return false;
        }
        observer_.waitForQuiet(QRect(0, 0, 800, 400), 300ms, 5s);
        editorArea_ = observer_.windowArea(*window).value_or(QRect());
        return !editorArea_.isEmpty();
    }

    bool selectAll() {
        observer_.pressChord({QStringLiteral("Control_L"), QStringLiteral("a")});
        observer_.releaseChord({QStringLiteral("Control_L"), QStringLiteral("a")});
        return observer_.waitForQuiet(editorArea_, 100ms, 5s);
    }

    bool timePicker(double& milliseconds) {
        const QStringList hotKey{QStringLiteral("Control_L"), QStringLiteral("Alt_L"), QStringLiteral("r")};
        observer_.drain();
        observer_.pressChord(hotKey);
        const Clock::time_point start = observer_.releaseChord(hotKey);
        const std::optional<QRect> picker = observer_.waitForMappedWindow(3s);
        if (!picker)
            return false;
        const std::optional<Clock::time_point> painted =
            observer_.waitForPaint(*picker, screenpixels::showsContent, 3s);
        if (!painted)
            return false;
        milliseconds = millisecondsBetween(start, *painted);
        // The picker's appear animation ends before the tone is picked.
        return observer_.waitForQuiet(*picker, 150ms, 3s);
    }

    bool timeFirstText(double& milliseconds) {
        observer_.drain();
        const Clock::time_point start = observer_.pressChord({QStringLiteral("2")});
        observer_.releaseChord({QStringLiteral("2")});
        const std::optional<QRect> preview = observer_.waitForMappedWindow(3s);
        if (!preview)
            return false;
        const std::optional<Clock::time_point> text =
            observer_.waitForPaint(*preview, showsRewrittenText, 5s);
        if (!text)
            return false;
        milliseconds = millisecondsBetween(start, *text);
        return program_->waitForState([](const QJsonObject& state) {
            return state.value(QStringLiteral("previewKind")).toString() == QLatin1String("success");
        }) && observer_.waitForQuiet(*preview, 150ms, 5s);
    }

    bool timeReplace(double& milliseconds) {
        const QStringList replace{QStringLiteral("Control_L"), QStringLiteral("Return")};
        return timeEditorChange(milliseconds, [&] {
            const Clock::time_point start = observer_.pressChord(replace);
            observer_.releaseChord(replace);
            return std::optional(start);
        });
    }

    bool timeUndo(double& milliseconds) {
        return timeEditorChange(milliseconds, [&] {
            const Clock::time_point start = Clock::now();
            return program_->trigger(QStringLiteral("Undo Last Replace")) ? std::optional(start)
                                                                          : std::nullopt;
        });
    }

    // From the moment `act` reports to the first paint that changes what the editor shows.
    bool timeEditorChange(double& milliseconds,
                          const std::function<std::optional<Clock::time_point>()>& act) {
        const QImage before = observer_.grab(editorArea_);
        observer_.drain();
        const std::optional<Clock::time_point> start = act();
        if (!start)
            return false;
        const std::optional<Clock::time_point> painted = observer_.waitForPaint(
            editorArea_, [&](const QImage& image) { return image != before; }, 5s);
        if (!painted)
            return false;
        milliseconds = millisecondsBetween(*start, *painted);
        return observer_.waitForQuiet(editorArea_, 50ms, 3s);
    }

    ScreenObserver observer_;
    tavlen::devserver::DevServer server_;
    std::optional<apptest::RunningProgram> program_;
    QTemporaryDir folder_;
    std::unique_ptr<desktoptest::LaunchedWindow> editor_;
    QRect editorArea_;
    QString problem_;
};

// Made by the first benchmark, ended before the application object.
std::unique_ptr<Road> sharedRoad;

void BM_MainRoad(benchmark::State& state, double RoadTimes::*step) {
    if (!sharedRoad)
        sharedRoad = std::make_unique<Road>();
    Road& road = *sharedRoad;
    std::vector<double> samples;
    for (auto _ : state) {
        const std::optional<RoadTimes> times = road.problem().isEmpty() ? road.run() : std::nullopt;
        if (!times) {
            state.SkipWithError(road.problem().toStdString().c_str());
            return;
        }
        samples.push_back((*times).*step);
        state.SetIterationTime(samples.back() / 1000.0);
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["max_ms"] = samples.back();
}

void registerRoadBenchmarks() {
    const std::pair<const char*, double RoadTimes::*> steps[] = {
        {"MainRoad/hot_key_to_picker_painted", &RoadTimes::picker},
        {"MainRoad/tone_key_to_first_text", &RoadTimes::firstText},
        {"MainRoad/replace_to_text_in_editor", &RoadTimes::replace},
        {"MainRoad/undo_to_original_text", &RoadTimes::undo},
    };
    for (const auto& [name, step] : steps)
        benchmark::RegisterBenchmark(name, BM_MainRoad, step)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(9);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    registerRoadBenchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedRoad.reset();
    return 0;
}
