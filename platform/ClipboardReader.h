#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include "platform/X11Connection.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

// Reads what another X client holds on the clipboard (CLIPBOARD) or the primary selection (PRIMARY)
// without ever waiting on it: each request goes out on Qt's X connection and its answer comes back
// through the event loop, so an owner that is stopped or busy holds up only the coroutine that
// asked, never the UI thread. Every answer has a deadline; a large one comes in pieces (the INCR
// protocol), each piece with a fresh deadline. One read at a time per reader.
class ClipboardReader : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    struct Target {
        std::uint32_t atom = 0;
        QString name;
    };
    struct Answer {
        enum class Status { read, refused, tooLarge, timedOut };
        Status status = Status::refused;
        QByteArray bytes;
        // What the owner says the bytes are, and their unit (8, 16 or 32 bits), as given.
        std::uint32_t type = 0;
        std::uint8_t format = 8;
    };

    explicit ClipboardReader(QClipboard::Mode selection = QClipboard::Clipboard, QObject* parent = nullptr);
    ~ClipboardReader() override;

    // False off X (offscreen tests, a native Wayland session): nothing can be read here.
    bool isAvailable() const { return m_window.id() != 0; }
    // The window of the client that holds the selection (none, 0, when nobody does), asked of the
    // server alone.
    std::uint32_t owner();

    // The targets the owner offers: empty when nobody owns the selection or the owner refuses to
    // list them, none when it did not answer within the timeout.
    QCoro::Task<std::optional<QList<Target>>> targets(std::chrono::milliseconds timeout);
    // One target's bytes, refused when the owner cannot give them, tooLarge past `byteLimit`.
    QCoro::Task<Answer> read(std::uint32_t target, std::chrono::milliseconds timeout, qsizetype byteLimit);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // The owner answered the request in flight; a new piece of a large answer is there.
    void selectionNotified();
    void pieceArrived();

private:
    struct Property {
        std::uint32_t type = 0;  // none when the property does not exist
        std::uint8_t format = 8;
        QByteArray bytes;
    };
    Property takeProperty();
    QCoro::Task<bool> waitFor(void (ClipboardReader::*signal)(), const bool& arrived,
                              std::chrono::milliseconds timeout);

    enum Atom : std::size_t { selectionAtom, targetsAtom, incrAtom, propertyAtom };

    // An unmapped window of our own receives the answers, and tells when a piece of a large one has
    // been written.
    X11HiddenWindow m_window;
    X11Atoms m_atoms;
    // The target of the request in flight, and what has come of it.
    std::uint32_t m_requested = 0;
    bool m_answered = false;
    bool m_propertyWritten = false;
    bool m_pieceWritten = false;
};
