// Long rewrites timed from outside the program, on the test desktop: tavlen-text signed in against
// the local service double, the test editor's whole text rewritten with the quick rewrite's
// shortcut, and a probe on a thread of its own that asks the program's test control socket, every
// 2 ms, for something it does not know: the program answers from its UI thread's event loop, so
// the longest wait for an answer is the longest the UI thread stayed away from its event loop.
//   one-paragraph answer of 20,000 words to a short selection, all at once and at 1 ms a word;
//   300-word answer to a one-paragraph selection of 20,000 words, all at once and at 5 ms a word.
// A short rewrite first builds the panels, unmeasured. The double holds back the answer's last word
// until the program has shown all the others, then lets it go with the end of the stream. Counters:
//   longest_stall_ms  the longest wait for an answer, from the shortcut to the rewrite's end;
//   streamed_ms       from the request's arrival to all but the last word shown;
//   finish_ms         from the stream's end to the program asking for the account and usage
//                     figures, which it does right after it shows the finished rewrite;
//   quit_ms           from SIGTERM, sent in the middle of a second such stream, to the end of
//                     the process.
// Goals: no stall over 100 ms, the end shown within one refresh (33 ms), a prompt quit.
//
//   scripts/with-desktop.sh build/release/bench/app/bench_app_long_rewrite
//   TAVLEN_TEXT_PROGRAM=/path/to/tavlen-text scripts/with-desktop.sh ...   # another build
#include "devserver/devserver.h"
#include "services/KeychainService.h"
#include "tests/app/support/RunningProgram.h"
#include "tests/platform/tools/DesktopTestSupport.h"

#include <benchmark/benchmark.h>

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QSettings>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// `count` words in one paragraph, short enough that 20,000 of them pass as one argument.
QString paragraphOfWords(int count) {
    const QStringList vocabulary{"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog"};
    QStringList words;
    for (int word = 0; word < count; ++word) {
        words << vocabulary.at(word % vocabulary.size());
    }
    return words.join(QLatin1Char(' '));
}

// Asks the program for something it does not know every 2 ms, one question at a time, and keeps
// the longest wait for its answer.
class ResponsivenessProbe {
public:
    explicit ResponsivenessProbe(const QString& socketPath) : socket_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = socketPath.toLocal8Bit();
        std::copy_n(path.constData(), std::min<qsizetype>(path.size(), sizeof address.sun_path - 1),
                    address.sun_path);
        connected_ = ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (connected_) {
            thread_ = std::thread([this] { run(); });
        }
    }
    ~ResponsivenessProbe() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(socket_);
    }

    bool connected() const { return connected_; }
    double longestWaitMs() const { return static_cast<double>(longestMicroseconds_.load()) / 1000.0; }
    void reset() { longestMicroseconds_ = 0; }

private:
    void run() {
        while (!stop_) {
            const Clock::time_point asked = Clock::now();
            if (::write(socket_, "ping\n", 5) != 5 || !readAnswer()) {
                return;
            }
            const auto waited =
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - asked).count();
            longestMicroseconds_ = std::max<long long>(longestMicroseconds_.load(), waited);
            std::this_thread::sleep_for(2ms);
        }
    }

    bool readAnswer() const {
        char byte = 0;
        while (::read(socket_, &byte, 1) == 1) {
            if (byte == '\n') {
                return true;
            }
        }
        return false;
    }

    int socket_;
    bool connected_ = false;
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    std::atomic<long long> longestMicroseconds_ = 0;
};

struct Case {
    int selectionWords;
    int answerWords;
    std::chrono::milliseconds pace;
};

struct Figures {
    double longestStall = 0;
    double streamed = 0;
    double finish = 0;
    double quit = 0;
};

// The program, the double and the editor for one case.
class LongRewrite {
public:
    explicit LongRewrite(const Case& rewrite)
        : rewrite_(rewrite), server_(tavlen::devserver::DevServerOptions{rewrite.pace}) {}

    const QString& problem() const { return problem_; }

    std::optional<Figures> run() {
        Figures figures;
        if (!step(setUp(), "tavlen-text did not start signed in with the editor in front"))
            return std::nullopt;
        ResponsivenessProbe probe(
            program_->environment().value(QStringLiteral("TAVLEN_TEST_CONTROL_SOCKET")));
        if (!step(probe.connected(), "the probe could not reach the program"))
            return std::nullopt;
        probe.reset();
        std::optional<Clock::time_point> requested = startRewrite();
        const std::optional<Clock::time_point> caughtUp =
            requested ? waitUntilAllButTheLastWordShows() : std::nullopt;
        if (!step(caughtUp.has_value(), "the program did not show the streamed words"))
            return std::nullopt;
        figures.streamed = millisecondsBetween(*requested, *caughtUp);
        const std::size_t accountRequests = figureRequests().size();
        const Clock::time_point released = Clock::now();
        server_.control().releaseStalls();
        if (!step(QTest::qWaitFor([&] { return figureRequests().size() > accountRequests; }, 60'000),
                  "the program did not finish the rewrite"))
            return std::nullopt;
        figures.finish = millisecondsBetween(released, figureRequests()[accountRequests].receivedAt);
        figures.longestStall = probe.longestWaitMs();

        requested = startRewrite();
        if (!step(requested && showsStreamedText(), "the second rewrite did not stream"))
            return std::nullopt;
        QTest::qWait(300);  // well into the stream, which the double holds open
        const Clock::time_point terminated = Clock::now();
        program_->process().terminate();
        if (!step(program_->process().waitForFinished(60'000), "the program did not end on SIGTERM"))
            return std::nullopt;
        figures.quit = millisecondsBetween(terminated, Clock::now());
        return figures;
    }

private:
    bool setUp() {
        server_.start();
        tavlen::devserver::UserUpdate unlimited;
        unlimited.quotaLimit = 1'000'000;
        unlimited.quotaRemaining = 1'000'000;
        unlimited.maxInputChars = 10'000'000;
        unlimited.shouldShowOnboarding = false;
        server_.control().updateUser(unlimited);
        QCoro::waitFor(tavlen::KeychainService::testItem().save(
            QString::fromStdString(server_.control().issueSession().token)));
        program_.emplace(QString::fromStdString(server_.baseUrl()));
        {
            // The quick rewrite's tone, whose answer keeps to one paragraph.
            QSettings settings(program_->settingsFile(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("rewrite.lastTone"), QStringLiteral("casual"));
        }
        program_->start();
        if (!program_->waitForState([](const QJsonObject& state) {
                return state.value(QStringLiteral("page")).toString() == QLatin1String("signedIn");
            }))
            return false;
        editor_.emplace(paragraphOfWords(rewrite_.selectionWords));
        if (!editor_->waitUntilActive())
            return false;
        // The first rewrite builds the panels; it is not measured.
        tavlen::devserver::ScriptedResponse shortAnswer;
        shortAnswer.stream.words = 5;
        server_.control().script("/api/rewrite", {shortAnswer});
        return pressQuickRewrite() && program_->waitForState([](const QJsonObject& state) {
            return state.value(QStringLiteral("previewKind")).toString() == QLatin1String("success");
        });
    }

    bool pressQuickRewrite() const {
        return apptest::runTool(QStringLiteral("xdotool"),
                                {QStringLiteral("key"), QStringLiteral("ctrl+a")}) &&
               apptest::runTool(QStringLiteral("xdotool"),
                                {QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+r")});
    }

    bool step(bool done, const char* failure) {
        if (!done && problem_.isEmpty())
            problem_ = QString::fromLatin1(failure) + QStringLiteral(": ") +
                       (program_ ? program_->output() : QString());
        return done;
    }

    // The whole text selected and rewritten with the quick rewrite; the double holds back the
    // answer's last word. When the request reached the double.
    std::optional<Clock::time_point> startRewrite() {
        tavlen::devserver::ScriptedResponse answer;
        answer.stream.words = rewrite_.answerWords;
        answer.stream.stallAfter = rewrite_.answerWords - 1;
        server_.control().script("/api/rewrite", {answer});
        const std::size_t before = server_.control().requests("/api/rewrite").size();
        if (!pressQuickRewrite() ||
            !QTest::qWaitFor([&] { return server_.control().requests("/api/rewrite").size() > before; },
                             60'000))
            return std::nullopt;
        return server_.control().requests("/api/rewrite").back().receivedAt;
    }

    bool showsStreamedText() const {
        return program_->waitForState([](const QJsonObject& state) {
            return state.value(QStringLiteral("previewKind")).toString() == QLatin1String("streaming") &&
                   !state.value(QStringLiteral("previewText")).toString().isEmpty();
        });
    }

    // Once the streamed text has stopped growing: the double holds the last word back.
    std::optional<Clock::time_point> waitUntilAllButTheLastWordShows() const {
        qsizetype shown = -1;
        Clock::time_point lastGrowth = Clock::now();
        const Clock::time_point deadline = lastGrowth + 10min;
        while (Clock::now() < deadline) {
            const QJsonObject state = program_->state();
            const qsizetype length = state.value(QStringLiteral("previewText")).toString().size();
            if (length != shown) {
                shown = length;
                lastGrowth = Clock::now();
            } else if (length > 0 && Clock::now() - lastGrowth > 500ms) {
                return lastGrowth;
            }
            QTest::qWait(100);  // each answer carries the text so far: asked for rarely
        }
        return std::nullopt;
    }

    // What the program asks for right after it shows a finished rewrite.
    std::vector<tavlen::devserver::RecordedRequest> figureRequests() {
        std::vector<tavlen::devserver::RecordedRequest> requests;
        for (const auto& request : server_.control().requests()) {
            if (request.path == "/api/native/me" || request.path == "/api/native/usage")
                requests.push_back(request);
        }
        return requests;
    }

    Case rewrite_;
    tavlen::devserver::DevServer server_;
    std::optional<apptest::RunningProgram> program_;
    std::optional<desktoptest::TestEditor> editor_;
    QString problem_;
};

void timeCase(benchmark::State& state, Case rewrite) {
    for (auto _ : state) {
        LongRewrite run(rewrite);
        const std::optional<Figures> figures = run.run();
        if (!figures) {
            state.SkipWithError(run.problem().toStdString().c_str());
            return;
        }
        state.SetIterationTime(figures->streamed / 1000.0);
        state.counters["longest_stall_ms"] = figures->longestStall;
        state.counters["streamed_ms"] = figures->streamed;
        state.counters["finish_ms"] = figures->finish;
        state.counters["quit_ms"] = figures->quit;
    }
}

void registerLongRewrites() {
    const std::pair<const char*, Case> cases[] = {
        {"LongRewrite/answer_20000_words_in_one_paragraph_at_once", {9, 20'000, 0ms}},
        {"LongRewrite/answer_20000_words_in_one_paragraph_at_1ms_a_word", {9, 20'000, 1ms}},
        {"LongRewrite/selection_20000_words_answered_by_300_at_once", {20'000, 300, 0ms}},
        {"LongRewrite/selection_20000_words_answered_by_300_at_5ms_a_word", {20'000, 300, 5ms}},
    };
    for (const auto& [name, rewrite] : cases)
        benchmark::RegisterBenchmark(name, [rewrite](benchmark::State& state) { timeCase(state, rewrite); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);
    registerLongRewrites();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
