// The meaning of one line of the rewrite stream. Only "data:" lines count; their payload (trimmed
// of spaces and tabs) is the end marker "[DONE]", an object with an "error" member (the service
// gave up part way: {"error": {"code": ..., "message": ...}}), or a JSON chunk whose first choice
// holds the next piece of text in "delta.content" (preferred) or "message.content". Every other
// line, and every payload that does not fit, means nothing. Bytes that are not UTF-8 read as the
// replacement character.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tavlen {

struct StreamLine {
    enum class Kind { nothing, piece, done, failure };
    Kind kind = Kind::nothing;
    QString piece;
    // A failure's code and message, when the service gave them as strings.
    std::optional<QString> errorCode;
    std::optional<QString> errorMessage;
};

StreamLine parseStreamLine(const QByteArray& line);

}  // namespace tavlen
