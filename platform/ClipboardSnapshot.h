#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QClipboard;
class QMimeData;

// A copy of everything the clipboard (CLIPBOARD) offers: every format with its bytes, so that it
// can be put back exactly as it was. Formats that cannot be read, X bookkeeping targets and Qt's
// synthesised image format are left out; so is any format whose bytes would push the copy past the
// size limit (the rest is still kept).
class ClipboardSnapshot {
public:
    // The default limit keeps a huge image from being held twice in memory.
    static constexpr qsizetype defaultByteLimit = 64 * 1024 * 1024;

    static ClipboardSnapshot take(const QClipboard& clipboard, qsizetype byteLimit = defaultByteLimit);

    bool isEmpty() const { return m_formats.isEmpty(); }
    QStringList formats() const;
    QByteArray data(const QString& format) const;

    // Clears the clipboard and, when the snapshot holds anything, makes it the clipboard's content.
    void restore(QClipboard& clipboard) const;

private:
    QList<std::pair<QString, QByteArray>> m_formats;
};
