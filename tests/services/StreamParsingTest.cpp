/*
 * Tests the two steps that turn a streamed answer into text: cutting raw bytes into lines, then
 * reading one line as a piece of text, an end, a failure or nothing. The steps are tested apart,
 * so the parser cases pass whole lines without their breaks. The splitter keeps state between
 * pieces, so each case makes its own, while the parser is a plain function of one line.
 */
#include "services/EventStreamParser.h"
#include "services/LineSplitter.h"
#include "services/TransferError.h"

#include <gtest/gtest.h>

namespace tavlen {
namespace {

// Takes out every finished line after each piece, as one piece can end several. finish() comes
// last because only then is an unterminated rest known to be a line; after a closing break it must
// give nothing, so "a\nb\n" stays two lines. A TransferError passes through to the caller.
std::vector<QByteArray> splitAll(LineSplitter& splitter, const std::vector<QByteArray>& pieces) {
    std::vector<QByteArray> lines;
    for (const QByteArray& piece : pieces) {
        splitter.append(piece);
        while (auto line = splitter.nextLine()) {
            lines.push_back(*line);
        }
    }
    if (auto rest = splitter.finish()) {
        lines.push_back(*rest);
    }
    return lines;
}

TEST(LineSplitterTest, SplitsOnEveryLineBreakAcrossPieces) {
    struct Case {
        const char* name;
        std::vector<QByteArray> pieces;
        std::vector<QByteArray> lines;
    };
    const QByteArray euro = "\xE2\x82\xAC";
    // A CR at the end of a piece may be half of a CRLF, so the LF opening the next piece must not
    // add a blank line. In "a\r\r\nb" the first CR ends "a", the CRLF ends a blank line, and "b"
    // comes from finish().
    const Case cases[] = {
        {"LF", {"a\nb\n"}, {"a", "b"}},
        {"CRLF", {"a\r\nb\r\n"}, {"a", "b"}},
        {"lone CR", {"a\rb\r"}, {"a", "b"}},
        {"CRLF split between pieces", {"a\r", "\nb\n"}, {"a", "b"}},
        {"CR then blank line", {"a\r\r\nb"}, {"a", "", "b"}},
        {"blank lines kept", {"a\n\nb\n"}, {"a", "", "b"}},
        {"unterminated rest", {"a\nb"}, {"a", "b"}},
        {"line split in many pieces", {"da", "ta", ": x", "\n"}, {"data: x"}},
        {"UTF-8 split inside a character", {"x" + euro.left(1), euro.mid(1) + "\n"}, {"x" + euro}},
        {"empty stream", {}, {}},
    };
    for (const Case& c : cases) {
        LineSplitter splitter(1024);
        EXPECT_EQ(splitAll(splitter, c.pieces), c.lines) << c.name;
    }
}

TEST(LineSplitterTest, BoundsTheLengthOfALine) {
    const qsizetype limit = 16;
    LineSplitter exact(limit);
    EXPECT_EQ(splitAll(exact, {QByteArray(limit, 'x') + "\n"}),
              std::vector<QByteArray>{QByteArray(limit, 'x')});

    // The break does not count towards the limit: 16 bytes pass above and 17 fail here, with or
    // without a break to end them.
    for (const QByteArray& stream : {QByteArray(limit + 1, 'x') + "\n", QByteArray(limit + 1, 'x')}) {
        LineSplitter splitter(limit);
        try {
            // The pieces are 5 and then 13 or 12 bytes, each under 16, so the length must be
            // counted across pieces.
            splitAll(splitter, {stream.left(5), stream.mid(5)});
            ADD_FAILURE() << "an oversize line passed";
        } catch (const TransferError& error) {
            EXPECT_EQ(error.kind(), TransferError::Kind::responseTooLarge);
        }
    }
}

TEST(EventStreamParserTest, ReadsDataLines) {
    using Kind = StreamLine::Kind;
    struct Case {
        const char* line;
        Kind kind;
        const char* piece;
    };
    // The delta's text wins over the message's, which is used when the delta has none. An error
    // wins over choices unless it is null, and one element that is no object voids the whole list.
    // "[DONE]" must match exactly once outer blanks are trimmed.
    const Case cases[] = {
        {R"(data: {"choices":[{"delta":{"content":"Hi"}}]})", Kind::piece, "Hi"},
        {R"(data:{"choices":[{"delta":{"content":" there"}}]})", Kind::piece, " there"},
        {"data: \t{\"choices\":[{\"delta\":{\"content\":\"x\"}}]} \t", Kind::piece, "x"},
        {R"(data: {"choices":[{"message":{"content":"whole"}}]})", Kind::piece, "whole"},
        {R"(data: {"choices":[{"delta":{},"message":{"content":"fallback"}}]})", Kind::piece, "fallback"},
        {R"(data: {"choices":[{"delta":{"content":"d"},"message":{"content":"m"}}]})", Kind::piece, "d"},
        {R"(data: {"choices":[{"delta":{"content":""}}]})", Kind::nothing, ""},
        {R"(data: {"choices":[]})", Kind::nothing, ""},
        {R"(data: {"choices":[{"delta":{"content":"a"}}, 3]})", Kind::nothing, ""},
        {R"(data: {"choices":{"delta":{"content":"a"}}})", Kind::nothing, ""},
        {R"(data: {"choices":[{"delta":{"content":7}}]})", Kind::nothing, ""},
        {"data: [DONE]", Kind::done, ""},
        {R"(data: {"error":{"code":"server_error","message":"Stopped."}})", Kind::failure, ""},
        {R"(data: {"error":"Stopped.","choices":[{"delta":{"content":"a"}}]})", Kind::failure, ""},
        {R"(data: {"error":null,"choices":[{"delta":{"content":"a"}}]})", Kind::piece, "a"},
        {"data:[DONE]", Kind::done, ""},
        {"data: [DONE] ", Kind::done, ""},
        {"data: [DONE]x", Kind::nothing, ""},
        {"data: not json", Kind::nothing, ""},
        {"Data: [DONE]", Kind::nothing, ""},
        {"event: message", Kind::nothing, ""},
        {": keep-alive", Kind::nothing, ""},
        {"", Kind::nothing, ""},
    };
    for (const Case& c : cases) {
        const StreamLine parsed = parseStreamLine(QByteArray(c.line));
        EXPECT_EQ(parsed.kind, c.kind) << c.line;
        // Compared for every kind, so a line that is not a piece must leave the text empty.
        EXPECT_EQ(parsed.piece, QString::fromUtf8(c.piece)) << c.line;
    }
}

// Bytes that are not UTF-8 stand for the replacement character: the rest of the piece is kept,
// not the whole piece dropped from a rewrite that still ends as complete.
TEST(EventStreamParserTest, PiecesAreUtf8) {
    struct Case {
        QByteArray content;
        QString piece;
    };
    // The final "e" is written \x65 because a plain e after \x9F or \xFF would be read as another
    // hex digit. In the last case the cut-off character must not swallow the closing quote of the
    // JSON string.
    const Case cases[] = {
        {"Gr\xC3\xBC\xC3\x9F\x65", QStringLiteral(u"Grüße")},
        {"Gr\xFF\x65", QStringLiteral(u"Gr\uFFFDe")},
        {"K\xC3", QStringLiteral(u"K\uFFFD")},
    };
    for (const Case& c : cases) {
        const StreamLine parsed =
            parseStreamLine("data: {\"choices\":[{\"delta\":{\"content\":\"" + c.content + "\"}}]}");
        EXPECT_EQ(parsed.kind, StreamLine::Kind::piece) << c.content.toHex().toStdString();
        EXPECT_EQ(parsed.piece, c.piece) << c.content.toHex().toStdString();
    }
}

}  // namespace
}  // namespace tavlen
