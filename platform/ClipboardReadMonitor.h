#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/X11Connection.h"

// Tells how the X client we watch reads the text we own on CLIPBOARD (or PRIMARY, for terminals): when it
// asks for the text, and when it has taken our answer off the property we wrote it to, which ends the
// transfer (the requestor deletes that property once it holds the data). Requests for the list of
// formats, or for a format we do not offer (toolkits try their own rich formats first), do not
// count. A client that asks for the text in several formats one after another has taken it only
// with the answer to its last request: a toolkit that reads through its event loop asks for the
// next format before it deletes the property it has just read. Both are reported through the
// event loop, a request once Qt has answered it.
class ClipboardReadMonitor : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit ClipboardReadMonitor(QObject* parent = nullptr);
    ~ClipboardReadMonitor() override;

    // Watches the client that owns `window` (it asks through a hidden window of its own) until
    // stop(), or until it has taken the text.
    void watch(std::uint32_t window);
    void stop();

    // Whether a text of this many bytes is surely answered in one write. A larger one may go in
    // pieces (the INCR protocol), whose requestor deletes the property once per piece, so that a
    // deletion does not tell the end of the transfer.
    static bool isAnsweredInOneWrite(qsizetype bytes);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void textRequested();
    void textTaken();

private:
    // Where the watched client's last text request was answered, and whether the answer has been
    // written there yet.
    struct Answer {
        std::uint32_t requestor = 0;
        std::uint32_t property = 0;
        bool written = false;
    };

    enum Atom : std::size_t { clipboardAtom, firstTextTarget };
    bool isTextTarget(std::uint32_t target);
    bool isWatched(std::uint32_t window) const;
    void onTextRequest(std::uint32_t requestor, std::uint32_t property);
    void onPropertyChange(std::uint32_t window, std::uint32_t property, bool deleted);
    // Property changes are selected on the requestor's window for as long as an answer is followed.
    void follow(std::uint32_t requestor);
    void unfollow();

    X11Atoms m_atoms;
    std::optional<std::uint32_t> m_watched;
    std::optional<Answer> m_answer;
    std::uint32_t m_followed = 0;
};
