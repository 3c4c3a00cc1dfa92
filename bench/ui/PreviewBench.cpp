// The preview's cost per streamed refresh against the length of the answer and of the original
// text, and how often the refresh throttle lets updates through.
//   build/release/bench/ui/bench_ui_preview
#include "tests/ui/ManualUiClock.h"
#include "ui/panels/PreviewRefreshThrottle.h"
#include "ui/panels/RewritePreviewView.h"

#include <benchmark/benchmark.h>

#include <QApplication>

namespace tavlen {
namespace {

using namespace std::chrono_literals;

RewritePreviewView::Callbacks noCallbacks() {
    return {[](const QString&) {}, [] {}, [] {}, [](const QString&) {}, [] {}, [](RewriteTone) {}, [] {}};
}

QString words(qsizetype length) {
    const QString word = QStringLiteral("rewrite ");
    QString text;
    while (text.size() < length) {
        text += word;
    }
    text.truncate(length);
    return text;
}

// `count` words in one paragraph, as a long answer or selection holds them.
QString paragraphOfWords(qsizetype count) {
    const QStringList vocabulary{"rewrite", "the", "quick", "brown", "fox", "jumps", "over", "lazy", "dogs"};
    QString text;
    for (qsizetype word = 0; word < count; ++word) {
        text += (word == 0 ? QString() : QStringLiteral(" ")) + vocabulary.at(word % vocabulary.size());
    }
    return text;
}

// One refresh of a streaming preview, as the throttle runs it every 33 ms: the answer has grown by
// about what a fast service sends in that time (ten words), the preview shows the whole text so
// far, its animations move on by 33 ms and what changed is painted. `answerWords` is the
// one-paragraph answer already shown, `selectionWords` the one-paragraph original; the cost should
// be the same for every length.
void previewRefresh(benchmark::State& state, qsizetype answerWords, qsizetype selectionWords) {
    const QList<RewriteTone> tones{RewriteTone::polish, RewriteTone::casual};
    const QString original = paragraphOfWords(selectionWords);
    QString text = paragraphOfWords(answerWords);
    ManualUiClock clock;
    RewritePreviewView view({original, RewriteTone::casual, RewriteState::streaming({}), tones},
                            noCallbacks(), nullptr, clock);
    view.show();
    view.apply({original, RewriteTone::casual, RewriteState::streaming(text), tones});
    clock.advance(1s);  // the card has appeared
    QApplication::processEvents();
    const QString tenWords = QStringLiteral(" quick brown fox jumps over the lazy dogs again now");
    for (auto _ : state) {
        text += tenWords;
        view.apply({original, RewriteTone::casual, RewriteState::streaming(text), tones});
        clock.advance(PreviewRefreshThrottle::interval);
        QApplication::sendPostedEvents();
    }
    state.counters["answer_words"] = static_cast<double>(answerWords);
    state.counters["selection_words"] = static_cast<double>(selectionWords);
}

void BM_PreviewRefreshByAnswerLength(benchmark::State& state) {
    previewRefresh(state, state.range(0), 20);
}
BENCHMARK(BM_PreviewRefreshByAnswerLength)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(5'000)
    ->Arg(20'000)
    ->Arg(50'000)
    ->Unit(benchmark::kMicrosecond);

void BM_PreviewRefreshBySelectionLength(benchmark::State& state) {
    previewRefresh(state, 100, state.range(0));
}
BENCHMARK(BM_PreviewRefreshBySelectionLength)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(5'000)
    ->Arg(20'000)
    ->Unit(benchmark::kMicrosecond);

// The same update when the new text is not a continuation: the whole 10,000 characters are set again.
void BM_PreviewUpdateReplace10k(benchmark::State& state) {
    const QList<RewriteTone> tones{RewriteTone::polish, RewriteTone::casual};
    const QString first = words(10'000);
    QString second = first;
    second[0] = QLatin1Char('R');
    RewritePreviewView view({words(2'000), RewriteTone::casual, RewriteState::streaming(first), tones},
                            noCallbacks());
    view.show();
    QApplication::processEvents();
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        view.apply(
            {words(2'000), RewriteTone::casual, RewriteState::streaming(flip ? second : first), tones});
        QApplication::sendPostedEvents();
    }
}
BENCHMARK(BM_PreviewUpdateReplace10k)->Unit(benchmark::kMicrosecond);

// Ten simulated seconds of pieces every 10 ms; every `lineBreakEvery`-th piece holds a line feed.
void BM_ThrottleRefreshesPerSecond(benchmark::State& state) {
    const auto lineBreakEvery = state.range(0);
    double perSecond = 0;
    for (auto _ : state) {
        ManualUiClock clock;
        int refreshes = 0;
        PreviewRefreshThrottle throttle(clock, [&] { ++refreshes; });
        throttle.restart();
        for (int piece = 1; piece <= 1000; ++piece) {
            clock.advance(10ms);
            const QString text = lineBreakEvery > 0 && piece % lineBreakEvery == 0 ? QStringLiteral("w\n")
                                                                                   : QStringLiteral("w ");
            throttle.offer(text);
        }
        clock.advance(100ms);
        perSecond = refreshes / 10.0;
    }
    state.counters["refreshes_per_second"] = perSecond;
    state.counters["line_breaks_per_second"] =
        lineBreakEvery > 0 ? 100.0 / static_cast<double>(lineBreakEvery) : 0;
}
BENCHMARK(BM_ThrottleRefreshesPerSecond)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavlen

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
