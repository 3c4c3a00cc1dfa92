// How fast the rewrite stream's lines are split and read: pieces per second, and the time spent
// per piece, for a short answer (10 KiB) and a very long one (1 MiB), fed in network-sized reads.
#include "services/EventStreamParser.h"
#include "services/HttpTransfer.h"
#include "services/LineSplitter.h"

#include <benchmark/benchmark.h>

namespace {

// Events of one word each, as the service streams them, until the stream holds `bytes`.
QByteArray makeStream(qsizetype bytes) {
    QByteArray stream;
    int word = 0;
    while (stream.size() < bytes) {
        stream += R"(data: {"choices":[{"index":0,"delta":{"content":" word)" + QByteArray::number(word++) +
                  "\"}}]}\n\n";
    }
    stream += "data: [DONE]\n\n";
    return stream;
}

void parseStream(benchmark::State& state) {
    const QByteArray stream = makeStream(state.range(0));
    constexpr qsizetype kReadSize = 16 * 1024;
    qint64 pieces = 0;
    for (auto _ : state) {
        tavlen::LineSplitter lines(tavlen::kMaxStreamLineBytes);
        bool done = false;
        for (qsizetype offset = 0; offset < stream.size() && !done; offset += kReadSize) {
            lines.append(stream.mid(offset, kReadSize));
            while (const auto line = lines.nextLine()) {
                const tavlen::StreamLine parsed = tavlen::parseStreamLine(*line);
                if (parsed.kind == tavlen::StreamLine::Kind::piece) {
                    ++pieces;
                    benchmark::DoNotOptimize(parsed.piece.constData());
                } else if (parsed.kind == tavlen::StreamLine::Kind::done) {
                    done = true;
                    break;
                }
            }
        }
    }
    state.SetItemsProcessed(pieces);
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["time_per_piece"] = benchmark::Counter(
        static_cast<double>(pieces), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(parseStream)->Arg(10 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
