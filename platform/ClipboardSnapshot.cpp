#include "platform/ClipboardSnapshot.h"

#include "platform/X11Connection.h"

#include <QClipboard>
#include <QLoggingCategory>
#include <QMimeData>

Q_LOGGING_CATEGORY(lcClipboard, "tavlen.platform.clipboard")

namespace {

// Targets such as TARGETS, TIMESTAMP or MULTIPLE describe the selection rather than hold content,
// and Qt's own image format is derived from the real image formats that are copied anyway.
bool isContentFormat(const QString& format) {
    return format.contains(QLatin1Char('/')) && format != QLatin1String("application/x-qt-image");
}

}  // namespace

ClipboardSnapshot ClipboardSnapshot::take(const QClipboard& clipboard, qsizetype byteLimit) {
    ClipboardSnapshot snapshot;
    const QMimeData* source = clipboard.mimeData(QClipboard::Clipboard);
    if (!source)
        return snapshot;
    qsizetype total = 0;
    for (const QString& format : source->formats()) {
        if (!isContentFormat(format))
            continue;
        const QByteArray bytes = source->data(format);
        if (bytes.isNull())
            continue;
        if (total + bytes.size() > byteLimit) {
            qCWarning(lcClipboard) << "Clipboard format" << format << "is too large to keep:" << bytes.size()
                                   << "bytes";
            continue;
        }
        total += bytes.size();
        snapshot.m_formats.append({format, bytes});
    }
    return snapshot;
}

QStringList ClipboardSnapshot::formats() const {
    QStringList names;
    for (const auto& [format, bytes] : m_formats)
        names << format;
    return names;
}

QByteArray ClipboardSnapshot::data(const QString& format) const {
    for (const auto& [name, bytes] : m_formats) {
        if (name == format)
            return bytes;
    }
    return {};
}

void ClipboardSnapshot::restore(QClipboard& clipboard) const {
    // Often right after the application we copied from took the clipboard.
    X11Connection::bringQtTimeUpToDate();
    clipboard.clear(QClipboard::Clipboard);
    if (m_formats.isEmpty())
        return;
    auto* content = new QMimeData;
    for (const auto& [format, bytes] : m_formats)
        content->setData(format, bytes);
    clipboard.setMimeData(content, QClipboard::Clipboard);
}
