#include "platform/ClipboardSnapshot.h"

#include "platform/ClipboardReader.h"
#include "platform/X11Connection.h"

#include <QClipboard>
#include <QLoggingCategory>
#include <QMimeData>

#include <algorithm>

Q_LOGGING_CATEGORY(lcClipboard, "tavlen.platform.clipboard")

namespace {

// Targets such as TARGETS, TIMESTAMP or MULTIPLE describe the selection rather than hold content,
// and Qt's own image format is derived from the real image formats that are copied anyway.
bool isContentFormat(const QString& format) {
    return format.contains(QLatin1Char('/')) && format != QLatin1String("application/x-qt-image");
}

bool isPlainText(const QString& format) {
    return format.startsWith(QLatin1String("text/plain"));
}

// Plain text in the encoding a copy's text is read in (the X text targets are kept as this too).
bool isUtf8PlainText(const QString& format) {
    return format == QLatin1String("text/plain") ||
           format.compare(QLatin1String("text/plain;charset=utf-8"), Qt::CaseInsensitive) == 0;
}

void logTooLarge(const QString& format) {
    qCWarning(lcClipboard) << "Clipboard format" << format << "is too large to keep";
}

// One format to copy from another application: the target to ask for and the format it is kept as.
struct WantedFormat {
    ClipboardReader::Target target;
    QString format;
    bool latin1 = false;  // the X "STRING" target: Latin-1, kept as UTF-8 text
};

// What to copy of all an owner offers, text first: a hung owner shows at the first format it does
// not give, and text is what a user misses most. An owner that names its text only by the X names
// has it copied as text/plain, as Qt would read it.
QList<WantedFormat> wantedFormats(const QList<ClipboardReader::Target>& offered) {
    QList<WantedFormat> text;
    QList<WantedFormat> others;
    for (const ClipboardReader::Target& target : offered) {
        if (isContentFormat(target.name))
            (target.name.startsWith(QLatin1String("text/")) ? text : others).append({target, target.name});
    }
    const bool hasPlainText = std::any_of(
        text.cbegin(), text.cend(), [](const WantedFormat& wanted) { return isPlainText(wanted.format); });
    for (const auto& [name, latin1] : {std::pair{"UTF8_STRING", false}, std::pair{"STRING", true}}) {
        if (hasPlainText)
            break;
        const auto found = std::find_if(
            offered.cbegin(), offered.cend(),
            [&](const ClipboardReader::Target& target) { return target.name == QLatin1String(name); });
        if (found != offered.cend()) {
            text.append({*found, QStringLiteral("text/plain"), latin1});
            break;
        }
    }
    return text + others;
}

}  // namespace

QCoro::Task<ClipboardSnapshot> ClipboardSnapshot::take(const QClipboard& clipboard, ClipboardReader& reader,
                                                       std::chrono::milliseconds answerTimeout,
                                                       qsizetype byteLimit) {
    return take(clipboard, reader, answerTimeout, byteLimit, Kept::everything);
}

QCoro::Task<ClipboardSnapshot> ClipboardSnapshot::takePlainText(const QClipboard& clipboard,
                                                                ClipboardReader& reader,
                                                                std::chrono::milliseconds answerTimeout) {
    return take(clipboard, reader, answerTimeout, defaultByteLimit, Kept::plainText);
}

QCoro::Task<ClipboardSnapshot> ClipboardSnapshot::take(const QClipboard& clipboard, ClipboardReader& reader,
                                                       std::chrono::milliseconds answerTimeout,
                                                       qsizetype byteLimit, Kept kept) {
    // What we own ourselves Qt hands over from memory, without asking X.
    if (clipboard.ownsClipboard() || !reader.isAvailable())
        co_return ofOwnContent(clipboard.mimeData(QClipboard::Clipboard), byteLimit, kept);
    // Nothing to wait for on a clipboard nobody holds, so whoever took the copy goes on at once.
    ClipboardSnapshot snapshot;
    if (!reader.hasOwner())
        co_return snapshot;
    const std::optional<QList<ClipboardReader::Target>> offered = co_await reader.targets(answerTimeout);
    if (!offered) {
        qCWarning(lcClipboard) << "The clipboard's owner did not list its formats in time; none is kept";
        snapshot.m_complete = false;
        co_return snapshot;
    }
    QList<WantedFormat> wanted = wantedFormats(*offered);
    if (kept == Kept::plainText)
        wanted.removeIf([](const WantedFormat& format) { return !isUtf8PlainText(format.format); });
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        const ClipboardReader::Answer answer =
            co_await reader.read(wanted[i].target.atom, answerTimeout, byteLimit - snapshot.m_bytes);
        switch (answer.status) {
            case ClipboardReader::Answer::Status::read:
                snapshot.keep(wanted[i].format,
                              wanted[i].latin1 ? QString::fromLatin1(answer.bytes).toUtf8() : answer.bytes,
                              byteLimit);
                break;
            case ClipboardReader::Answer::Status::tooLarge:
                logTooLarge(wanted[i].format);
                break;
            case ClipboardReader::Answer::Status::refused:
                break;
            case ClipboardReader::Answer::Status::timedOut: {
                QStringList missed;
                for (qsizetype j = i; j < wanted.size(); ++j)
                    missed << wanted[j].format;
                qCWarning(lcClipboard) << "The clipboard's owner stopped answering; not kept:" << missed;
                snapshot.m_complete = false;
                co_return snapshot;
            }
        }
    }
    co_return snapshot;
}

ClipboardSnapshot ClipboardSnapshot::ofOwnContent(const QMimeData* content, qsizetype byteLimit, Kept kept) {
    ClipboardSnapshot snapshot;
    if (!content)
        return snapshot;
    for (const QString& format : content->formats()) {
        const bool wanted = kept == Kept::plainText ? isUtf8PlainText(format) : isContentFormat(format);
        const QByteArray bytes = wanted ? content->data(format) : QByteArray();
        if (!bytes.isNull())
            snapshot.keep(format, bytes, byteLimit);
    }
    return snapshot;
}

void ClipboardSnapshot::keep(const QString& format, const QByteArray& bytes, qsizetype byteLimit) {
    if (m_bytes + bytes.size() > byteLimit) {
        logTooLarge(format);
        return;
    }
    m_bytes += bytes.size();
    m_formats.append({format, bytes});
}

QStringList ClipboardSnapshot::formats() const {
    QStringList names;
    for (const auto& [format, bytes] : m_formats)
        names << format;
    return names;
}

QString ClipboardSnapshot::text() const {
    for (const auto& [format, bytes] : m_formats) {
        if (isUtf8PlainText(format))
            return QString::fromUtf8(bytes);
    }
    return {};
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
