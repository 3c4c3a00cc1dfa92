// The preview's cost per streamed update, and how often the refresh throttle lets updates through.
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

// One streamed update of a preview that already shows 10,000 characters: a new piece arrives.
void BM_PreviewUpdateAppend10k(benchmark::State& state) {
    const QList<RewriteTone> tones{RewriteTone::polish, RewriteTone::casual};
    QString text = words(10'000);
    RewritePreviewView view({words(2'000), RewriteTone::casual, RewriteState::streaming(text), tones},
                            noCallbacks());
    view.show();
    QApplication::processEvents();
    for (auto _ : state) {
        text += QStringLiteral("word ");
        view.apply({words(2'000), RewriteTone::casual, RewriteState::streaming(text), tones});
        QApplication::sendPostedEvents();
    }
    state.counters["final_chars"] = static_cast<double>(text.size());
}
BENCHMARK(BM_PreviewUpdateAppend10k)->Unit(benchmark::kMicrosecond);

// The same update when the new text is not a continuation (the whole 10,000 characters are laid out).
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
