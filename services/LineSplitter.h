// Splits a byte stream that arrives in arbitrary pieces into lines. A line ends at LF, CRLF or a
// lone CR (a CR at the end of one piece and an LF at the start of the next make one break); the
// terminator is not part of the line. Bytes are kept as they are: a multi-byte UTF-8 character
// split across pieces is whole again in its line.
//
// A line longer than `maxLineBytes` throws TransferError(responseTooLarge) rather than growing
// without bound.
#pragma once

#include <QByteArray>

#include <optional>

namespace tavlen {

class LineSplitter {
public:
    explicit LineSplitter(qsizetype maxLineBytes);

    void append(const QByteArray& bytes);
    // The next complete line, or none until more bytes arrive.
    std::optional<QByteArray> nextLine();
    // At the end of the stream: the unterminated rest, if any.
    std::optional<QByteArray> finish();

private:
    void checkLength(qsizetype lineBytes) const;

    qsizetype maxLineBytes_;
    QByteArray buffer_;
    // Lines before start_ are handed out; bytes before scanned_ hold no line break.
    qsizetype start_ = 0;
    qsizetype scanned_ = 0;
    bool skipLeadingLineFeed_ = false;
};

}  // namespace tavlen
