/*
 * Serialises rewrite sessions into JSON text by appending to one byte buffer. The entry point at
 * the end opens the root object, hands each session to a helper that in turn writes its versions,
 * then moves the buffer out and ends it with a line feed. The writer class tracks only nesting
 * depth and whether a comma is due, so callers must pair each open with a close and start each
 * value with a key or an element. Member order is simply the order of the calls.
 */
#include "model/HistoryFileWriter.h"

#include <QUuid>

#include <array>
#include <cstdio>

namespace tavlen {

namespace {

class ArchiveWriter {
public:
    explicit ArchiveWriter(qsizetype expectedSize) { out_.reserve(expectedSize); }

    QByteArray take() { return std::move(out_); }

    // Resets the comma state, so the first item inside the bracket gets no comma before it.
    void open(char bracket) {
        out_.append(bracket);
        ++depth_;
        first_ = true;
    }
    // Depth drops before the line break, which puts the bracket at the indent of the line that
    // opened it. With nothing inside there is no break, giving "[]". Clearing first_ makes the
    // next sibling in the parent start with a comma.
    void close(char bracket, bool empty) {
        --depth_;
        if (!empty) {
            newline();
        }
        out_.append(bracket);
        first_ = false;
    }
    // Starts a member of an object ("key": ) or an element of an array.
    void key(const char* name) {
        element();
        out_.append('"').append(name).append("\": ");
    }
    void element() {
        if (!first_) {
            out_.append(',');
        }
        first_ = false;
        newline();
    }
    void string(const QString& text) {
        out_.append('"');
        for (const char c : text.toUtf8()) {
            escaped(c);
        }
        out_.append('"');
    }
    void number(qint64 value) { out_.append(QByteArray::number(value)); }
    // "2025-03-01T12:34:56Z": UTC, whole seconds.
    void date(const QDateTime& instant) {
        const QDateTime utc = instant.timeSpec() == Qt::UTC ? instant : instant.toUTC();
        const QDate day = utc.date();
        const QTime time = utc.time();
        // The text takes 22 characters with its quotes, plus the terminator. The quotes are part
        // of the format because the result bypasses string().
        std::array<char, 32> text{};
        std::snprintf(text.data(), text.size(), "\"%04d-%02d-%02dT%02d:%02d:%02dZ\"", day.year(), day.month(),
                      day.day(), time.hour(), time.minute(), time.second());
        out_.append(text.data());
    }
    void uuid(const QUuid& id) {
        out_.append('"').append(id.toByteArray(QUuid::WithoutBraces).toUpper()).append('"');
    }

private:
    // At depth 2, inside the sessions array, this indents by 8 spaces.
    void newline() {
        out_.append('\n');
        out_.append(QByteArray(depth_ * 4, ' '));
    }
    void escaped(char c) {
        static const char* const hex = "0123456789abcdef";
        switch (c) {
            case '"':
                out_.append("\\\"");
                return;
            case '\\':
                out_.append("\\\\");
                return;
            case '\n':
                out_.append("\\n");
                return;
            case '\r':
                out_.append("\\r");
                return;
            case '\t':
                out_.append("\\t");
                return;
            case '\b':
                out_.append("\\b");
                return;
            case '\f':
                out_.append("\\f");
                return;
            default:
                break;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20) {
            out_.append("\\u00").append(hex[byte >> 4]).append(hex[byte & 0xF]);
        } else {
            out_.append(c);
        }
    }

    QByteArray out_;
    int depth_ = 0;
    // One flag serves all levels: a bracket that has just closed was itself an item of its parent,
    // so the parent is never at its first item afterwards.
    bool first_ = true;
};

void writeVersion(ArchiveWriter& writer, const RewriteVersion& version) {
    writer.element();
    writer.open('{');
    writer.key("createdAt");
    writer.date(version.createdAt);
    writer.key("id");
    writer.uuid(version.id);
    writer.key("output");
    writer.string(version.output);
    writer.key("reason");
    writer.string(rawValue(version.reason));
    writer.key("tone");
    writer.string(rawValue(version.tone));
    writer.close('}', false);
}

void writeSession(ArchiveWriter& writer, const RewriteHistorySession& session) {
    writer.element();
    writer.open('{');
    writer.key("createdAt");
    writer.date(session.createdAt);
    writer.key("id");
    writer.uuid(session.id);
    writer.key("originalText");
    writer.string(session.originalText);
    writer.key("updatedAt");
    writer.date(session.updatedAt);
    writer.key("userId");
    writer.string(session.userId);
    writer.key("versions");
    writer.open('[');
    for (const RewriteVersion& version : session.versions) {
        writeVersion(writer, version);
    }
    writer.close(']', session.versions.isEmpty());
    writer.close('}', false);
}

}  // namespace

QByteArray writeHistoryArchive(const QList<RewriteHistorySession>& sessions, qint64 schemaVersion) {
    // A size estimate that only saves reallocations; the buffer still grows for longer sessions.
    ArchiveWriter writer(sessions.size() * 1024);
    writer.open('{');
    writer.key("schemaVersion");
    writer.number(schemaVersion);
    writer.key("sessions");
    writer.open('[');
    for (const RewriteHistorySession& session : sessions) {
        writeSession(writer, session);
    }
    writer.close(']', sessions.isEmpty());
    writer.close('}', false);
    QByteArray text = writer.take();
    text.append('\n');
    return text;
}

}  // namespace tavlen
