// The main road timed from outside the program, on the test desktop, as a user would see it:
//   start -> the signed-in page painted in the main window (a kept session),
//   hot key -> the tone picker painted,
//   tone key -> the rewrite request received by the service double,
//   tone key -> the first rewritten words painted in the preview, counted once they are dark
//     enough to read and, apart, in the first frame that holds them at all (the preview fades in
//     over 0.2 s, which keeps text drawn early too faint to count),
//   Replace (Ctrl+Return) -> the new text painted in the editor,
//   Undo Last Replace, picked at once when that text shows -> the original text painted in the
//     editor (a build that offers the undo only later is asked again until it does, and timed from
//     the pick it took),
//   Undo Last Replace, picked once the user's clipboard is back after the paste -> the same,
//   and apart, without the program: Ctrl+V typed to the editor with a text already on the
//   clipboard -> that text painted, the editor's own paste, a floor for Replace that no build of the
//   program can go below; the same with the focus coming back to the editor as the Ctrl+V comes, as
//   it does when the preview lets the keyboard go at Replace (the editor draws itself focused
//   first), the floor for the road as it is;
//   hot key -> the tone picker painted with an 8 MB image that another application copied a moment
//   before on the clipboard (the capture puts it back afterwards).
// tavlen-text runs signed in against the local service double (30 ms between streamed words),
// with mousepad as the user's editor. Keys go in through XTest and every end point is a paint that
// the Damage extension reports, checked against the pixels, or a request's arrival at the double,
// so nothing inside the program is trusted for a time. Each benchmark runs the whole road (or a
// whole start) per iteration and times its own step; the median is the counter to compare.
// Goals: start < 150 ms, picker < 50 ms, request <= 5 ms, first text <= 35 ms, Replace <= 15 ms,
// Undo picked at once <= 20 ms.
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
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Clock = ScreenObserver::Clock;

const QString original = QStringLiteral("this are a draft that need some fixing before we send it");
// What another application copied, for the editor's own paste.
const QByteArray copied = QByteArrayLiteral("this is a draft that needs some fixing before we send it");

// Rewritten text in the preview's result box, which takes the middle band of the panel and holds
// no ink before the first words (its caret is in the accent colour). The band stays inside the
// box while the panel's appear animation scales it.
QRect rewrittenTextBand(const QImage& panel) {
    return {panel.width() / 10, panel.height() * 42 / 100, panel.width() * 8 / 10, panel.height() / 4};
}

bool showsRewrittenText(const QImage& panel) {
    return screenpixels::inkIn(panel, rewrittenTextBand(panel)) >= 20;
}

// The same words still faint under the appear animation's fade.
bool holdsRewrittenText(const QImage& panel) {
    return screenpixels::faintInkIn(panel, rewrittenTextBand(panel)) >= 20;
}

double millisecondsBetween(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// The signed-in page in a line across the main window's lower part, below any content: its
// history sidebar is tinted apart from the detail pane, where the session spinner and the sign-in
// page are one plain background.
bool showsSidebar(const QImage& line) {
    const QRgb sidebar = line.pixel(line.width() / 20, 0);
    const QRgb detail = line.pixel(line.width() * 6 / 10, 0);
    return std::abs(qRed(sidebar) - qRed(detail)) + std::abs(qGreen(sidebar) - qGreen(detail)) +
               std::abs(qBlue(sidebar) - qBlue(detail)) >=
           6;
}

// The session kept in the desktop's keyring, for a program that talks to this double.
void keepSession(tavlen::devserver::DevServer& server) {
    QCoro::waitFor(tavlen::KeychainService::testItem().save(
        QString::fromStdString(server.control().issueSession().token)));
}

struct StartTimes {
    double sessionRequest = 0;
    double signedInPage = 0;
};

// tavlen-text started again and again with a kept session, as at every login; nothing else runs.
class StartUp {
public:
    StartUp() {
        problem_ = observer_.problem();
        if (!problem_.isEmpty())
            return;
        server_.start();
        tavlen::devserver::UserUpdate settledIn;
        settledIn.shouldShowOnboarding = false;
        server_.control().updateUser(settledIn);
        keepSession(server_);
        program_.emplace(QString::fromStdString(server_.baseUrl()));
        run();  // the first start fills the desktop's caches; it is not measured
    }

    const QString& problem() const { return problem_; }

    std::optional<StartTimes> run() {
        const std::size_t sessionChecks = server_.control().requests("/api/native/me").size();
        observer_.drain();
        const Clock::time_point start = Clock::now();
        program_->start();
        const std::optional<QRect> window = observer_.waitForMappedWindow(10s);
        const std::optional<Clock::time_point> signedIn =
            window ? observer_.waitForPaint(
                         QRect(window->x(), window->y() + window->height() * 92 / 100, window->width(), 1),
                         showsSidebar, 10s)
                   : std::nullopt;
        const auto sessionRequests = server_.control().requests("/api/native/me");
        QProcess& process = program_->process();
        process.terminate();
        process.waitForFinished(5000);
        if (!signedIn) {
            problem_ = QStringLiteral("the signed-in page was not painted: ") + program_->output();
            return std::nullopt;
        }
        // The usage figures refresh the user once signed in: the start's own check is the first.
        if (sessionRequests.size() <= sessionChecks) {
            problem_ = QStringLiteral("tavlen-text started without checking its kept session");
            return std::nullopt;
        }
        return StartTimes{millisecondsBetween(start, sessionRequests[sessionChecks].receivedAt),
                          millisecondsBetween(start, *signedIn)};
    }

private:
    ScreenObserver observer_;
    tavlen::devserver::DevServer server_;
    std::optional<apptest::RunningProgram> program_;
    QString problem_;
};

struct RoadTimes {
    double picker = 0;
    double requestReceived = 0;
    double firstText = 0;
    double firstFrameWithText = 0;
    double replace = 0;
    double undo = 0;
    double barePaste = 0;
    double barePasteFocusReturning = 0;
};

// The program, the service double and the editor, set up once for every benchmark.
class Road {
public:
    Road() : server_(tavlen::devserver::DevServerOptions{30ms}) { setUp(); }

    const QString& problem() const { return problem_; }

    // When Undo Last Replace is picked after the paste.
    enum class UndoMoment { atOnce, afterRestore };

    std::optional<RoadTimes> runUndoingAtOnce() { return run(UndoMoment::atOnce); }
    std::optional<RoadTimes> runUndoingAfterRestore() { return run(UndoMoment::afterRestore); }

    // The road with an image that another application copied a moment before on the clipboard.
    std::optional<RoadTimes> runWithLargeImageCopied() {
        if (!step(copyLargeImage(), "the large image was not copied"))
            return std::nullopt;
        return run(UndoMoment::atOnce);
    }

    // The editor pastes what the clipboard holds, with nothing of the program on the way; the paste
    // is then undone, for the next road to start from the original text.
    std::optional<RoadTimes> runBarePaste() { return runBarePaste(Focus::stays); }
    std::optional<RoadTimes> runBarePasteFocusReturning() { return runBarePaste(Focus::returns); }

private:
    // Whether the editor has the focus all along, or gets it back as the keys come.
    enum class Focus { stays, returns };

    std::optional<RoadTimes> runBarePaste(Focus focus) {
        RoadTimes times;
        double undone = 0;
        if (!step(selectAll(), "the editor did not select its text"))
            return std::nullopt;
        observer_.holdClipboard(copied);
        double& pasted = focus == Focus::stays ? times.barePaste : times.barePasteFocusReturning;
        if (!step(timeKeysToEditorChange({QStringLiteral("Control_L"), QStringLiteral("v")}, pasted, focus),
                  "the editor did not paint the pasted text") ||
            !step(timeKeysToEditorChange({QStringLiteral("Control_L"), QStringLiteral("z")}, undone) &&
                      observer_.waitForQuiet(editorArea_, 100ms, 5s),
                  "the editor did not undo its paste"))
            return std::nullopt;
        return times;
    }

    std::optional<RoadTimes> run(UndoMoment undoMoment) {
        RoadTimes times;
        if (!step(selectAll(), "the editor did not select its text") ||
            !step(timePicker(times.picker), "the tone picker was not painted") ||
            !step(timeFirstText(times), "no rewritten text was painted") ||
            !step(timeReplace(times.replace), "the replaced text was not painted in the editor") ||
            !step(timeUndo(times.undo, undoMoment), "the undone text was not painted in the editor") ||
            !step(program_->waitForState([](const QJsonObject& state) {
                return state.value(QStringLiteral("hud")).toString().isEmpty();
            }),
                  "the HUD stayed"))
            return std::nullopt;
        return times;
    }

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
        keepSession(server_);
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
        // The first road builds the panels and learns what the editor shows once undone; it is not
        // measured.
        run(UndoMoment::afterRestore);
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

    // Another application (xclip) holds an 8 MB image on the clipboard, copied a moment ago: the
    // user presses the hot key a second later.
    bool copyLargeImage() {
        const QString image = folder_.filePath(QStringLiteral("large.png"));
        if (!QFile::exists(image)) {
            QByteArray bytes(8 * 1024 * 1024, Qt::Uninitialized);
            QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
            QFile file(image);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                return false;
        }
        observer_.drain();
        if (!QProcess::startDetached(
                QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("image/png"), QStringLiteral("-i"), image}) ||
            !observer_.waitForClipboardTaken(1, 5s))
            return false;
        QTest::qWait(1000);
        return true;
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

    bool timeFirstText(RoadTimes& times) {
        const std::size_t requestsBefore = server_.control().requests("/api/rewrite").size();
        observer_.drain();
        const Clock::time_point start = observer_.pressChord({QStringLiteral("2")});
        observer_.releaseChord({QStringLiteral("2")});
        const std::optional<QRect> preview = observer_.waitForMappedWindow(3s);
        if (!preview)
            return false;
        const std::optional<Clock::time_point> faint =
            observer_.waitForPaint(*preview, holdsRewrittenText, 5s);
        if (!faint)
            return false;
        const std::optional<Clock::time_point> text =
            showsRewrittenText(observer_.grab(*preview))
                ? faint
                : observer_.waitForPaint(*preview, showsRewrittenText, 5s);
        if (!text)
            return false;
        times.firstFrameWithText = millisecondsBetween(start, *faint);
        times.firstText = millisecondsBetween(start, *text);
        const auto requests = server_.control().requests("/api/rewrite");
        if (requests.size() != requestsBefore + 1)
            return false;
        times.requestReceived = millisecondsBetween(start, requests.back().receivedAt);
        return program_->waitForState([](const QJsonObject& state) {
            return state.value(QStringLiteral("previewKind")).toString() == QLatin1String("success");
        }) && observer_.waitForQuiet(*preview, 150ms, 5s);
    }

    // Ends when the paste changes what the editor shows. Who takes the clipboard is counted from the
    // Replace key on.
    bool timeReplace(double& milliseconds) {
        return timeKeysToEditorChange({QStringLiteral("Control_L"), QStringLiteral("Return")}, milliseconds);
    }

    // From the chord to the first paint that shows the editor as it stays, the text pasted.
    bool timeKeysToEditorChange(const QStringList& chord, double& milliseconds, Focus focus = Focus::stays) {
        // The editor drawn without the focus before it is timed, as under the preview.
        if (focus == Focus::returns &&
            !(observer_.grabKeyboard() && observer_.waitForQuiet(editorArea_, 100ms, 5s)))
            return false;
        const QImage before = observer_.grab(editorArea_);
        observer_.drain();
        if (focus == Focus::returns)
            observer_.releaseKeyboard();
        const Clock::time_point start = observer_.pressChord(chord);
        observer_.releaseChord(chord);
        const std::optional<Clock::time_point> painted =
            observer_.waitForSettledChange(editorArea_, before, 100ms, 5s);
        if (!painted)
            return false;
        milliseconds = millisecondsBetween(start, *painted);
        return true;
    }

    bool timeUndo(double& milliseconds, UndoMoment moment) {
        // The paste's own write to the clipboard, then the restore of the user's.
        if (moment == UndoMoment::afterRestore &&
            !step(observer_.waitForClipboardTaken(2, 3s), "the clipboard was not put back after the paste"))
            return false;
        const QImage replaced = observer_.grab(editorArea_);
        observer_.drain();
        const std::optional<Clock::time_point> start = pickUndo();
        if (!step(start.has_value(), "Undo Last Replace was not offered"))
            return false;
        if (undone_.isNull())
            return learnUndoneEditor(replaced);
        const std::optional<Clock::time_point> painted = observer_.waitForPaint(
            editorArea_, [&](const QImage& image) { return image == undone_; }, 5s);
        if (!painted)
            return false;
        milliseconds = millisecondsBetween(*start, *painted);
        return observer_.waitForQuiet(editorArea_, 50ms, 3s);
    }

    // Picks Undo Last Replace as soon as it is offered: when the pick was taken.
    std::optional<Clock::time_point> pickUndo() {
        Clock::time_point start;
        const bool picked = QTest::qWaitFor(
            [&] {
                start = Clock::now();
                return program_->trigger(QStringLiteral("Undo Last Replace"));
            },
            3000);
        return picked ? std::optional(start) : std::nullopt;
    }

    // What the editor shows once the undo has put the original text back, in whatever selection the
    // editor gives it: the end point of every later undo, which may be picked while the editor still
    // paints the paste.
    bool learnUndoneEditor(const QImage& replaced) {
        if (!observer_.waitForPaint(
                editorArea_, [&](const QImage& image) { return image != replaced; }, 5s) ||
            !observer_.waitForQuiet(editorArea_, 300ms, 5s))
            return false;
        undone_ = observer_.grab(editorArea_);
        return true;
    }

    ScreenObserver observer_;
    tavlen::devserver::DevServer server_;
    std::optional<apptest::RunningProgram> program_;
    QTemporaryDir folder_;
    std::unique_ptr<desktoptest::LaunchedWindow> editor_;
    QRect editorArea_;
    QImage undone_;
    QString problem_;
};

// Made by the first benchmark that needs them, ended before the application object.
std::unique_ptr<StartUp> sharedStartUp;
std::unique_ptr<Road> sharedRoad;

// One timed step: the scenario's run that takes it, and which of its times it is.
template <typename Scenario, typename Times>
struct Step {
    const char* name;
    std::optional<Times> (Scenario::*run)();
    double Times::*time;
};

// Runs the scenario (made by the first benchmark that needs it) once per iteration and reports one
// of its times; the median moves least for a stray slow run on a busy machine.
template <typename Scenario, typename Times>
void timeStep(benchmark::State& state, std::unique_ptr<Scenario>& shared, const Step<Scenario, Times>& step) {
    if (!shared)
        shared = std::make_unique<Scenario>();
    Scenario& scenario = *shared;
    std::vector<double> samples;
    for (auto _ : state) {
        const std::optional<Times> times =
            scenario.problem().isEmpty() ? (scenario.*step.run)() : std::nullopt;
        if (!times) {
            state.SkipWithError(scenario.problem().toStdString().c_str());
            return;
        }
        samples.push_back((*times).*step.time);
        state.SetIterationTime(samples.back() / 1000.0);
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["min_ms"] = samples.front();
    state.counters["max_ms"] = samples.back();
}

template <typename Scenario, typename Times>
void registerSteps(std::unique_ptr<Scenario>& shared, std::initializer_list<Step<Scenario, Times>> steps) {
    for (const Step<Scenario, Times>& step : steps)
        benchmark::RegisterBenchmark(
            step.name, [&shared, step](benchmark::State& state) { timeStep(state, shared, step); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(9);
}

void registerRoadBenchmarks() {
    registerSteps<StartUp, StartTimes>(
        sharedStartUp, {{"MainRoad/start_to_session_request", &StartUp::run, &StartTimes::sessionRequest},
                        {"MainRoad/start_to_signed_in_page", &StartUp::run, &StartTimes::signedInPage}});
    registerSteps<Road, RoadTimes>(
        sharedRoad,
        {{"MainRoad/hot_key_to_picker_painted", &Road::runUndoingAtOnce, &RoadTimes::picker},
         {"MainRoad/hot_key_to_picker_painted_8_MB_image_copied", &Road::runWithLargeImageCopied,
          &RoadTimes::picker},
         {"MainRoad/tone_key_to_request_received", &Road::runUndoingAtOnce, &RoadTimes::requestReceived},
         {"MainRoad/tone_key_to_first_text", &Road::runUndoingAtOnce, &RoadTimes::firstText},
         {"MainRoad/tone_key_to_first_frame_with_text", &Road::runUndoingAtOnce,
          &RoadTimes::firstFrameWithText},
         {"MainRoad/replace_to_text_in_editor", &Road::runUndoingAtOnce, &RoadTimes::replace},
         {"MainRoad/undo_at_once_to_original_text", &Road::runUndoingAtOnce, &RoadTimes::undo},
         {"MainRoad/undo_after_restore_to_original_text", &Road::runUndoingAfterRestore, &RoadTimes::undo},
         {"MainRoad/bare_paste_to_text_in_editor", &Road::runBarePaste, &RoadTimes::barePaste},
         {"MainRoad/bare_paste_focus_returning_to_text_in_editor", &Road::runBarePasteFocusReturning,
          &RoadTimes::barePasteFocusReturning}});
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
    sharedStartUp.reset();
    return 0;
}
