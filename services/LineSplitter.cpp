/*
 * Collects the bytes given to append() and cuts them into lines. A caller appends a piece, calls
 * nextLine() until it gives none, and calls finish() when the stream ends. start_ and scanned_
 * keep the place between calls, so a long line arriving in many pieces is not searched from its
 * beginning each time.
 */
#include "services/LineSplitter.h"

#include <QCoreApplication>

#include "services/TransferError.h"

#include <utility>

namespace tavlen {

LineSplitter::LineSplitter(qsizetype maxLineBytes) : maxLineBytes_(maxLineBytes) {}

void LineSplitter::append(const QByteArray& bytes) {
    buffer_.append(bytes);
}

std::optional<QByteArray> LineSplitter::nextLine() {
    // The flag waits until a byte is there to look at. The pieces "a\r" and "\nb" so give "a" and
    // then "b", with no empty line between.
    if (skipLeadingLineFeed_ && start_ < buffer_.size()) {
        skipLeadingLineFeed_ = false;
        if (buffer_.at(start_) == '\n') {
            ++start_;
        }
    }
    const char* data = buffer_.constData();
    // Skipping a line feed above can move start_ past scanned_, hence the larger of the two.
    for (qsizetype i = std::max(scanned_, start_); i < buffer_.size(); ++i) {
        const char byte = data[i];
        if (byte != '\n' && byte != '\r') {
            continue;
        }
        checkLength(i - start_);
        QByteArray line(data + start_, i - start_);
        start_ = i + 1;
        if (byte == '\r') {
            if (start_ < buffer_.size()) {
                start_ += data[start_] == '\n' ? 1 : 0;
            } else {
                skipLeadingLineFeed_ = true;
            }
        }
        scanned_ = start_;
        return line;
    }
    // Everything before start_ is handed out: drop it once, not once per line.
    buffer_.remove(0, start_);
    start_ = 0;
    scanned_ = buffer_.size();
    // Checks the unfinished line too, or one that never ends would fill the buffer.
    checkLength(buffer_.size());
    return std::nullopt;
}

std::optional<QByteArray> LineSplitter::finish() {
    QByteArray rest = buffer_.mid(start_);
    buffer_.clear();
    start_ = scanned_ = 0;
    checkLength(rest.size());
    if (rest.isEmpty()) {
        return std::nullopt;
    }
    return rest;
}

void LineSplitter::checkLength(qsizetype lineBytes) const {
    if (lineBytes > maxLineBytes_) {
        throw TransferError(TransferError::Kind::responseTooLarge,
                            QCoreApplication::translate("tavlen::LineSplitter",
                                                        "The server sent a line longer than %1 bytes.")
                                .arg(maxLineBytes_));
    }
}

}  // namespace tavlen
