#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QClipboard>
#include <QList>
#include <QObject>
#include <QString>

#include "platform/X11Connection.h"

#include <cstddef>
#include <cstdint>
#include <optional>

struct xcb_selection_request_event_t;

// One target of the clipboard as an owner answered it: the property's type, its unit (8, 16 or 32
// bits) and its bytes.
struct ClipboardAnswer {
    std::uint32_t target = 0;
    QString name;
    std::uint32_t type = 0;
    std::uint8_t format = 8;
    QByteArray bytes;

    friend bool operator==(const ClipboardAnswer&, const ClipboardAnswer&) = default;
};

// Holds the clipboard (CLIPBOARD), or the primary selection (PRIMARY), with answers given exactly as
// another application gave them, which Qt's clipboard cannot do: it derives the X text targets from
// one text of its own and names every format by a MIME type. Requests come through Qt's event loop
// on Qt's connection, to a window of our own; the list of targets and the time it took the
// selection are answered too, and several targets asked at once (MULTIPLE), as clipboard managers
// ask. An answer larger than one request goes in pieces (INCR); a transfer in pieces goes on after
// the selection has passed to another client, until it ends or the next content is served.
class ClipboardServer : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit ClipboardServer(QClipboard::Mode selection = QClipboard::Clipboard, QObject* parent = nullptr);
    ~ClipboardServer() override;

    // Takes the selection and answers with these until another client takes it; false when it
    // could not be taken (off X, or the server refused).
    bool serve(QList<ClipboardAnswer> answers);
    // Leaves the selection to nobody, whoever holds it; false off X.
    bool clear();
    // What it answers with while it holds the selection.
    const std::optional<QList<ClipboardAnswer>>& served() const { return m_served; }
    // The window that holds the selection while it does.
    std::uint32_t window() const { return m_window.id(); }
    QClipboard::Mode selection() const { return m_selection; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Transfer {
        std::uint32_t requestor = 0;
        std::uint32_t property = 0;
        ClipboardAnswer answer;
        qsizetype sent = 0;
    };

    // Makes `owner` (ours, or none) the selection's owner at the server's time now.
    void setOwner(std::uint32_t owner);
    void answer(const xcb_selection_request_event_t& request);
    // Writes the answer, or its first notice of pieces; false when there is none for the target.
    bool write(std::uint32_t requestor, std::uint32_t target, std::uint32_t property);
    // Writes each target of the pairs of a target and a property the requestor put in `property`,
    // and gives the property of a pair it has no answer for as none; false when there are no pairs.
    bool writeMultiple(std::uint32_t requestor, std::uint32_t property);
    void sendNextPiece(std::uint32_t requestor, std::uint32_t property);
    qsizetype largestWrite() const;

    enum Atom : std::size_t { selectionAtom, targetsAtom, timestampAtom, multipleAtom, incrAtom };

    QClipboard::Mode m_selection;
    X11HiddenWindow m_window;
    X11Atoms m_atoms;
    std::optional<QList<ClipboardAnswer>> m_served;
    std::uint32_t m_since = 0;
    QList<Transfer> m_transfers;
};
