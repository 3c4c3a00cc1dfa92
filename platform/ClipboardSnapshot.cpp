#include "platform/ClipboardSnapshot.h"

#include "platform/ClipboardReader.h"
#include "platform/X11Connection.h"
#include "platform/X11Selection.h"

#include <QClipboard>
#include <QLoggingCategory>
#include <QMimeData>

#include <xcb/xproto.h>

#include <algorithm>
#include <array>

Q_LOGGING_CATEGORY(lcClipboard, "tavlen.platform.clipboard")

namespace {

// Targets that describe the selection (its list of targets, the time it was taken) or act on it:
// asking for DELETE deletes the selected text, the others ask the owner to take something in.
bool isContent(const QString& target) {
    static const std::array<QLatin1String, 7> others{
        QLatin1String("TARGETS"),        QLatin1String("TIMESTAMP"), QLatin1String("MULTIPLE"),
        QLatin1String("SAVE_TARGETS"),   QLatin1String("DELETE"),    QLatin1String("INSERT_SELECTION"),
        QLatin1String("INSERT_PROPERTY")};
    return std::find(others.cbegin(), others.cend(), target) == others.cend();
}

bool isText(const QString& target) {
    return target.startsWith(QLatin1String("text/")) || target == QLatin1String("UTF8_STRING") ||
           target == QLatin1String("STRING") || target == QLatin1String("TEXT") ||
           target == QLatin1String("COMPOUND_TEXT");
}

// An answer naming a pixmap, window or other X resource of the owner names something that dies
// with it: a client that used it after that would fail on an X error.
bool namesAnOwnersResource(std::uint32_t type) {
    return type == XCB_ATOM_PIXMAP || type == XCB_ATOM_BITMAP || type == XCB_ATOM_DRAWABLE ||
           type == XCB_ATOM_WINDOW || type == XCB_ATOM_COLORMAP || type == XCB_ATOM_CURSOR ||
           type == XCB_ATOM_FONT;
}

// The targets that may hold the plain text, best first. UTF8_STRING holds the text as written; a GTK
// application offers text/plain;charset=utf-8 with CRLF line ends and text/plain in ASCII with
// \uXXXX escapes (Qt's own text/plain is UTF-8). STRING is Latin-1.
constexpr std::array<QLatin1String, 4> plainTextTargets{QLatin1String("UTF8_STRING"),
                                                        QLatin1String("text/plain;charset=utf-8"),
                                                        QLatin1String("text/plain"), QLatin1String("STRING")};

// The place of the target among them, none (-1) for a target that holds no plain text.
qsizetype plainTextRank(const QString& target) {
    for (std::size_t i = 0; i < plainTextTargets.size(); ++i) {
        if (target.compare(plainTextTargets[i], Qt::CaseInsensitive) == 0)
            return qsizetype(i);
    }
    return -1;
}

// The item whose name holds the best plain text, none without one.
template <typename Item, typename NameOf>
const Item* bestPlainText(const QList<Item>& items, NameOf nameOf) {
    const Item* best = nullptr;
    for (const Item& item : items) {
        const qsizetype rank = plainTextRank(nameOf(item));
        if (rank >= 0 && (!best || rank < plainTextRank(nameOf(*best))))
            best = &item;
    }
    return best;
}

void logTooLarge(const QString& target) {
    qCWarning(lcClipboard) << "Clipboard target" << target << "is too large to keep";
}

// What to copy of all an owner offers, text first: a hung owner shows at the first target it does
// not give, and text is what a user misses most.
QList<ClipboardReader::Target> wantedTargets(const QList<ClipboardReader::Target>& offered) {
    QList<ClipboardReader::Target> text;
    QList<ClipboardReader::Target> others;
    for (const ClipboardReader::Target& target : offered) {
        if (isContent(target.name))
            (isText(target.name) ? text : others).append(target);
    }
    return text + others;
}

}  // namespace

ClipboardSnapshot::Holder ClipboardSnapshot::holderOf(const QClipboard& clipboard,
                                                      const ClipboardServer& server,
                                                      ClipboardReader& reader) {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!reader.isAvailable() || !x11)
        return Holder::qt;
    const std::uint32_t owner = reader.owner();
    if (owner == XCB_NONE)
        return Holder::nobody;
    if (owner == server.window())
        return server.served() ? Holder::server : Holder::nobody;
    // Asked of the server, since Qt does not always learn that it lost the selection to another
    // client of its own connection.
    if (x11->sameClient(owner, server.window()) && X11Selection::heldByQt(clipboard, server.selection()))
        return Holder::qt;
    return Holder::anotherApplication;
}

QCoro::Task<ClipboardSnapshot> ClipboardSnapshot::take(const QClipboard& clipboard,
                                                       const ClipboardServer& server, ClipboardReader& reader,
                                                       std::chrono::milliseconds answerTimeout,
                                                       qsizetype byteLimit) {
    return take(clipboard, server, reader, answerTimeout, byteLimit, Kept::everything);
}

QCoro::Task<ClipboardSnapshot> ClipboardSnapshot::takePlainText(const QClipboard& clipboard,
                                                                const ClipboardServer& server,
                                                                ClipboardReader& reader,
                                                                std::chrono::milliseconds answerTimeout) {
    return take(clipboard, server, reader, answerTimeout, defaultByteLimit, Kept::plainText);
}

QCoro::Task<ClipboardSnapshot> ClipboardSnapshot::take(const QClipboard& clipboard,
                                                       const ClipboardServer& server, ClipboardReader& reader,
                                                       std::chrono::milliseconds answerTimeout,
                                                       qsizetype byteLimit, Kept kept) {
    // What we hold ourselves is copied from memory, without asking X.
    switch (holderOf(clipboard, server, reader)) {
        case Holder::server:
            co_return ofServed(*server.served(), kept);
        case Holder::qt:
            co_return ofQtContent(clipboard.mimeData(server.selection()), byteLimit, kept);
        case Holder::nobody:
            // Nothing to wait for, so whoever took the copy goes on at once.
            co_return ClipboardSnapshot();
        case Holder::anotherApplication:
            break;
    }
    // The server may be gone by the time the owner answers: a copy made ahead outlives its clipboard.
    const char* const selectionName = X11Selection::atomName(server.selection());
    ClipboardSnapshot snapshot;
    const std::optional<QList<ClipboardReader::Target>> offered = co_await reader.targets(answerTimeout);
    if (!offered) {
        qCWarning(lcClipboard) << selectionName << "owner did not list its targets in time; none is kept";
        snapshot.m_complete = false;
        co_return snapshot;
    }
    QList<ClipboardReader::Target> wanted;
    if (kept == Kept::everything) {
        wanted = wantedTargets(*offered);
    } else if (const ClipboardReader::Target* text = bestPlainText(
                   *offered, [](const ClipboardReader::Target& target) { return target.name; })) {
        wanted << *text;
    }
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        ClipboardReader::Answer answer =
            co_await reader.read(wanted[i].atom, answerTimeout, byteLimit - snapshot.m_bytes);
        switch (answer.status) {
            case ClipboardReader::Answer::Status::read:
                if (!namesAnOwnersResource(answer.type)) {
                    snapshot.keep(
                        {wanted[i].atom, wanted[i].name, answer.type, answer.format, std::move(answer.bytes)},
                        byteLimit);
                }
                break;
            case ClipboardReader::Answer::Status::tooLarge:
                logTooLarge(wanted[i].name);
                break;
            case ClipboardReader::Answer::Status::refused:
                break;
            case ClipboardReader::Answer::Status::timedOut: {
                QStringList missed;
                for (qsizetype j = i; j < wanted.size(); ++j)
                    missed << wanted[j].name;
                qCWarning(lcClipboard) << selectionName << "owner stopped answering; not kept:" << missed;
                snapshot.m_complete = false;
                co_return snapshot;
            }
        }
    }
    co_return snapshot;
}

ClipboardSnapshot ClipboardSnapshot::ofQtContent(const QMimeData* content, qsizetype byteLimit, Kept kept) {
    ClipboardSnapshot snapshot;
    snapshot.m_ofQt = true;
    if (!content)
        return snapshot;
    for (const QString& format : content->formats()) {
        // Qt's own image format is made from the image formats kept beside it.
        const bool wanted = kept == Kept::plainText ? format == QLatin1String("text/plain")
                                                    : format != QLatin1String("application/x-qt-image");
        const QByteArray bytes = wanted ? content->data(format) : QByteArray();
        if (!bytes.isNull())
            snapshot.keep({0, format, 0, 8, bytes}, byteLimit);
    }
    return snapshot;
}

ClipboardSnapshot ClipboardSnapshot::ofServed(const QList<ClipboardAnswer>& served, Kept kept) {
    ClipboardSnapshot snapshot;
    if (kept == Kept::everything) {
        snapshot.m_answers = served;
    } else if (const ClipboardAnswer* text =
                   bestPlainText(served, [](const ClipboardAnswer& answer) { return answer.name; })) {
        snapshot.m_answers << *text;
    }
    return snapshot;
}

void ClipboardSnapshot::keep(ClipboardAnswer answer, qsizetype byteLimit) {
    if (m_bytes + answer.bytes.size() > byteLimit) {
        logTooLarge(answer.name);
        return;
    }
    m_bytes += answer.bytes.size();
    m_answers.append(std::move(answer));
}

QStringList ClipboardSnapshot::formats() const {
    QStringList names;
    for (const ClipboardAnswer& answer : m_answers)
        names << answer.name;
    return names;
}

QString ClipboardSnapshot::text() const {
    const ClipboardAnswer* text =
        bestPlainText(m_answers, [](const ClipboardAnswer& answer) { return answer.name; });
    if (!text)
        return {};
    return text->name == QLatin1String("STRING") ? QString::fromLatin1(text->bytes)
                                                 : QString::fromUtf8(text->bytes);
}

QByteArray ClipboardSnapshot::data(const QString& format) const {
    const std::optional<ClipboardAnswer> found = answer(format);
    return found ? found->bytes : QByteArray();
}

std::optional<ClipboardAnswer> ClipboardSnapshot::answer(const QString& target) const {
    for (const ClipboardAnswer& answer : m_answers) {
        if (answer.name == target)
            return answer;
    }
    return std::nullopt;
}

void ClipboardSnapshot::restore(QClipboard& clipboard, ClipboardServer& server) const {
    if (m_ofQt && !isEmpty()) {
        // Often right after the application we copied from took the clipboard.
        X11Connection::bringQtTimeUpToDate();
        auto* content = new QMimeData;
        for (const ClipboardAnswer& answer : m_answers)
            content->setData(answer.name, answer.bytes);
        clipboard.setMimeData(content, server.selection());
        return;
    }
    if (isEmpty()) {
        // Qt clears what it holds itself: it takes a clearing by another client for its own. It
        // would ask another owner for its targets first, on the UI thread.
        if (X11Selection::heldByQt(clipboard, server.selection()) || !server.clear())
            clipboard.clear(server.selection());
        return;
    }
    if (!server.serve(m_answers))
        qCWarning(lcClipboard) << "The X server did not give us" << X11Selection::atomName(server.selection())
                               << "to put its content back";
}
