#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include "platform/ClipboardServer.h"

#include <chrono>
#include <optional>

class ClipboardReader;
class QClipboard;
class QMimeData;

// A copy of everything the clipboard (CLIPBOARD), or the primary selection (PRIMARY), offers, so
// that it can be put back exactly as it was: another application's every target with the type, unit
// and bytes it answered (only the targets that describe the selection or act on it are left out,
// and answers that name the owner's X resources, which die with it), or the formats of Qt's own
// content. Targets the owner refuses are left out; so is any whose bytes would push the copy past
// the size limit (the rest is still kept).
class ClipboardSnapshot {
public:
    // The default limit keeps a huge image from being held twice in memory.
    static constexpr qsizetype defaultByteLimit = 64 * 1024 * 1024;

    // Reads the selection that `server` and `reader` are for without holding up the event loop:
    // what we hold ourselves (through Qt or `server`) is copied, and a selection nobody holds taken
    // as empty, before the task first suspends; another application's content comes through
    // `reader`, text first. An owner that does not answer a request within `answerTimeout` is
    // taken to be hung: the targets it has not given by then are left out (and logged), what it
    // gave is kept, and the snapshot is not complete. `server` is read only before the task first
    // suspends: the task may outlive it.
    static QCoro::Task<ClipboardSnapshot> take(const QClipboard& clipboard, const ClipboardServer& server,
                                               ClipboardReader& reader,
                                               std::chrono::milliseconds answerTimeout,
                                               qsizetype byteLimit = defaultByteLimit);
    // The same for the plain text alone, as a copy is read: only the target that holds it as the
    // user wrote it is asked for.
    static QCoro::Task<ClipboardSnapshot> takePlainText(const QClipboard& clipboard,
                                                        const ClipboardServer& server,
                                                        ClipboardReader& reader,
                                                        std::chrono::milliseconds answerTimeout);

    bool isEmpty() const { return m_answers.isEmpty(); }
    // The plain text it holds, empty when it holds none.
    QString text() const;
    // False when the owner did not answer in time, so putting this back loses what it held.
    bool isComplete() const { return m_complete; }
    // The targets, or Qt's formats, it holds.
    QStringList formats() const;
    QByteArray data(const QString& format) const;
    // Another application's answer to a target, as it gave it.
    std::optional<ClipboardAnswer> answer(const QString& target) const;

    // Makes this the selection's content (through Qt for Qt's own, through `server` otherwise), or
    // leaves the selection to nobody when it holds nothing.
    void restore(QClipboard& clipboard, ClipboardServer& server) const;

    // Who holds the selection now, asked of the X server.
    enum class Holder { nobody, qt, server, anotherApplication };
    static Holder holderOf(const QClipboard& clipboard, const ClipboardServer& server,
                           ClipboardReader& reader);

private:
    enum class Kept { everything, plainText };
    static QCoro::Task<ClipboardSnapshot> take(const QClipboard& clipboard, const ClipboardServer& server,
                                               ClipboardReader& reader,
                                               std::chrono::milliseconds answerTimeout, qsizetype byteLimit,
                                               Kept kept);
    static ClipboardSnapshot ofQtContent(const QMimeData* content, qsizetype byteLimit, Kept kept);
    static ClipboardSnapshot ofServed(const QList<ClipboardAnswer>& served, Kept kept);
    // Adds an answer unless it would pass the limit.
    void keep(ClipboardAnswer answer, qsizetype byteLimit);

    // Qt's formats are kept with their MIME type as the name and no target.
    QList<ClipboardAnswer> m_answers;
    bool m_ofQt = false;
    qsizetype m_bytes = 0;
    bool m_complete = true;
};
