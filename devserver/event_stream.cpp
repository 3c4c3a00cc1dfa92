/*
 * Writes a planned answer as server-sent events, with faults mixed in where the plan's quirks ask
 * for them. writeEventStream decides what comes when, and EventWriter gives each event its form on
 * the wire. Every write and wait returns false once the stream should end, and that false is
 * passed straight up, so nothing more is written after it.
 */
#include "devserver/event_stream.h"

#include <nlohmann/json.hpp>

namespace tavlen::devserver {
namespace {

// Long enough for a client on the same machine to read the first half of a split event on its own.
constexpr auto splitPause = std::chrono::milliseconds(25);

class EventWriter {
public:
    // Keeps references to sink, quirks and gate, so all three must outlive the writer.
    EventWriter(httplib::DataSink& sink, const StreamQuirks& quirks, Gate& gate)
        : sink_(sink), quirks_(quirks), gate_(gate), lineEnd_(quirks.crlf ? "\r\n" : "\n") {}

    bool lines(std::initializer_list<std::string> texts) {
        std::string block;
        for (const std::string& text : texts) {
            block += text + lineEnd_;
        }
        return write(block);
    }

    bool event(const std::string& payload) {
        std::string block;
        if (quirks_.extraLines) {
            // Numbers start at 1 and count only events, not blocks written by lines().
            block += "event: message" + lineEnd_ + "id: " + std::to_string(++eventNumber_) + lineEnd_;
        }
        // The second line end makes the blank line that closes an event.
        block += (quirks_.noSpaceAfterData ? "data:" : "data: ") + payload + lineEnd_ + lineEnd_;
        return write(block);
    }

private:
    // With splitUtf8, text holding a multi-byte character goes out in two writes, the cut falling
    // just after that character's first byte, with a pause between them.
    bool write(const std::string& text) {
        std::size_t cut = text.size();
        if (quirks_.splitUtf8) {
            for (std::size_t i = 0; i < text.size(); ++i) {
                // True only for bytes of the form 11xxxxxx, which start a multi-byte character;
                // ASCII and continuation bytes fail the test. In "aé", the bytes 61 c3 a9, it
                // matches at index 1, so cut is 2 and a9 goes out in the second write.
                if ((static_cast<unsigned char>(text[i]) & 0xc0) == 0xc0) {
                    cut = i + 1;
                    break;
                }
            }
        }
        if (!sink_.write(text.data(), cut)) {
            return false;
        }
        return cut == text.size() ||
               (gate_.waitFor(splitPause) && sink_.write(text.data() + cut, text.size() - cut));
    }

    httplib::DataSink& sink_;
    const StreamQuirks& quirks_;
    Gate& gate_;
    std::string lineEnd_;
    int eventNumber_ = 0;
};

bool writeRawLines(EventWriter& writer, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (!writer.lines({line})) {
            return false;
        }
    }
    return true;
}

// Each payload is sent as a well-formed event; only its content is off: JSON cut short, no
// choices, empty text, more than the end marker, a bare number.
bool writeMalformedEvents(EventWriter& writer) {
    for (const char* payload : {R"({"choices": [)", R"({"choices":[]})",
                                R"({"choices":[{"delta":{"content":""}}]})", "[DONE] soon", "42"}) {
        if (!writer.event(payload)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string pieceEvent(const std::string& piece) {
    // The braces nest to {"choices":[{"delta":{"content":"Hi"},"index":0}]} for the piece "Hi".
    // dump() throws on invalid UTF-8, so a piece must hold whole characters.
    return nlohmann::json{{"choices", {{{"index", 0}, {"delta", {{"content", piece}}}}}}}.dump();
}

bool writeEventStream(httplib::DataSink& sink, const EventStreamPlan& plan, Gate& gate,
                      const std::function<bool()>& clientLeft) {
    const StreamQuirks& quirks = plan.quirks;
    EventWriter writer(sink, quirks, gate);
    // Raw lines replace the whole stream: no pieces, no [DONE] and no onAllPiecesWritten. Of the
    // other quirks only crlf and splitUtf8 still apply, as they act inside the writer.
    if (quirks.lines) {
        return writeRawLines(writer, *quirks.lines);
    }
    if (quirks.extraLines && !writer.lines({": stream opened", "retry: 3000", ""})) {
        return false;
    }
    if (quirks.malformedLines && !writeMalformedEvents(writer)) {
        return false;
    }
    // The line comes out longer than this number, since the JSON around the text is added to it.
    if (quirks.oversizeLineBytes > 0 &&
        !writer.event(pieceEvent(std::string(quirks.oversizeLineBytes, 'x')))) {
        return false;
    }
    const int count = static_cast<int>(plan.pieces.size());
    // Runs once more than there are pieces, so that a quirk can also strike after the last one:
    // with 3 pieces, stallAfter 3 stalls once all are sent but before the final [DONE]. Quirks set
    // to the same count act in the order done, stall, truncate.
    for (int written = 0; written <= count; ++written) {
        if (quirks.doneAfter == written && !writer.event("[DONE]")) {
            return false;
        }
        if (quirks.stallAfter == written && !gate.waitForRelease(clientLeft)) {
            return false;
        }
        if (quirks.truncateAfter == written) {
            return false;
        }
        if (written == count) {
            break;
        }
        // Waits only between pieces: 3 pieces make 2 waits.
        if (written > 0 && !gate.waitFor(plan.pace)) {
            return false;
        }
        if (!writer.event(pieceEvent(plan.pieces[static_cast<std::size_t>(written)]))) {
            return false;
        }
    }
    // Reached only when every piece went out and nothing cut the stream. It runs before the final
    // [DONE], so its effects are in place when the client reads that marker.
    if (plan.onAllPiecesWritten) {
        plan.onAllPiecesWritten();
    }
    // A [DONE] sent early through doneAfter does not replace this one; only omitDone leaves it
    // out.
    return quirks.omitDone || writer.event("[DONE]");
}

}  // namespace tavlen::devserver
