// The meaning of one line of the rewrite stream. Only "data:" lines count; their payload (trimmed
// of spaces and tabs) is either the end marker "[DONE]" or a JSON chunk whose first choice holds
// the next piece of text in "delta.content" (preferred) or "message.content". Every other line,
// and every payload that does not fit, means nothing.
#pragma once

#include <QByteArray>
#include <QString>

namespace tavlen {

struct StreamLine {
    enum class Kind { nothing, piece, done };
    Kind kind = Kind::nothing;
    QString piece;
};

StreamLine parseStreamLine(const QByteArray& line);

}  // namespace tavlen
