#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>

class ClipboardReader;
class QClipboard;
class QMimeData;

// A copy of everything the clipboard (CLIPBOARD) offers: every format with its bytes, so that it
// can be put back exactly as it was. Formats the owner refuses, X bookkeeping targets and Qt's
// synthesised image format are left out; so is any format whose bytes would push the copy past the
// size limit (the rest is still kept).
class ClipboardSnapshot {
public:
    // The default limit keeps a huge image from being held twice in memory.
    static constexpr qsizetype defaultByteLimit = 64 * 1024 * 1024;

    // Reads the clipboard without holding up the event loop: what we own ourselves is copied, and
    // a clipboard nobody holds taken as empty, before the task first suspends; another
    // application's content comes through `reader`, text formats first. An owner that
    // does not answer a request within `answerTimeout` is taken to be hung: the formats it has not
    // given by then are left out (and logged), what it gave is kept, and the snapshot is not
    // complete.
    static QCoro::Task<ClipboardSnapshot> take(const QClipboard& clipboard, ClipboardReader& reader,
                                               std::chrono::milliseconds answerTimeout,
                                               qsizetype byteLimit = defaultByteLimit);
    // The same for the plain text alone, as a copy is read: its other formats are not asked for.
    static QCoro::Task<ClipboardSnapshot> takePlainText(const QClipboard& clipboard, ClipboardReader& reader,
                                                        std::chrono::milliseconds answerTimeout);

    bool isEmpty() const { return m_formats.isEmpty(); }
    // The UTF-8 plain text it holds, empty when it holds none.
    QString text() const;
    // False when the owner did not answer in time, so putting this back loses what it held.
    bool isComplete() const { return m_complete; }
    QStringList formats() const;
    QByteArray data(const QString& format) const;

    // Clears the clipboard and, when the snapshot holds anything, makes it the clipboard's content.
    void restore(QClipboard& clipboard) const;

private:
    enum class Kept { everything, plainText };
    static QCoro::Task<ClipboardSnapshot> take(const QClipboard& clipboard, ClipboardReader& reader,
                                               std::chrono::milliseconds answerTimeout, qsizetype byteLimit,
                                               Kept kept);
    static ClipboardSnapshot ofOwnContent(const QMimeData* content, qsizetype byteLimit, Kept kept);
    // Adds a format unless it would pass the limit.
    void keep(const QString& format, const QByteArray& bytes, qsizetype byteLimit);

    QList<std::pair<QString, QByteArray>> m_formats;
    qsizetype m_bytes = 0;
    bool m_complete = true;
};
