#pragma once

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QObject>

#include "platform/ClipboardHandOver.h"
#include "platform/ClipboardSnapshot.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class ClipboardReader;
class ClipboardServer;

// The user's clipboard (CLIPBOARD), or primary selection (PRIMARY), around the program's own use of
// it, put back exactly as it was given. The clipboard is copied ahead as soon as another application
// takes it, so that the copy a capture or a paste needs is there before the user asks for either (a
// large image takes its owner a long time to give); while the program holds the clipboard for an
// operation, what happens to it is the operation's own doing, and nothing is copied ahead. A copy
// made ahead stands for the clipboard as long as the clipboard has the owner it had then, taken at
// the same time, which the X server tells through XFixes. The primary selection is copied only when
// it is needed: its owner changes it with every stretch of a selection the user drags out.
class UserClipboard : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    UserClipboard(QClipboard::Mode selection, QClipboard* clipboard, std::chrono::milliseconds answerTimeout,
                  QObject* parent = nullptr);
    ~UserClipboard() override;

    // A copy of the selection as it is now: the copy made ahead when it is of this content and
    // complete (a copy under way is waited for), otherwise one made now.
    QCoro::Task<ClipboardSnapshot> take();
    // Its plain text alone, read now.
    QCoro::Task<ClipboardSnapshot> takePlainText();
    // Puts a copy back, or leaves the selection to nobody when the copy holds nothing.
    void restore(const ClipboardSnapshot& snapshot);
    void clear();
    // As the program ends: what the program holds for the user passes to the desktop's clipboard
    // manager, where one runs (ClipboardHandOver.h).
    ClipboardHandOver handOverToClipboardManager(std::chrono::milliseconds timeout) const;
    // The window through which a client holds the selection, none (0) when nobody does.
    std::uint32_t owner();

    // From hold() to release() the clipboard is the program's: nothing is copied ahead.
    void hold();
    void release();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // A copy made ahead has ended, complete or not.
    void copiedAhead();

private:
    // Who holds the clipboard, and since when; none (0) for both until the first change is told.
    struct Ownership {
        std::uint32_t owner = 0;
        std::uint32_t since = 0;
        friend bool operator==(const Ownership&, const Ownership&) = default;
    };
    struct Ahead {
        ClipboardSnapshot snapshot;
        Ownership ownership;
    };
    void followOwnership();
    void copyAheadIfForeign();
    static QCoro::Task<> copyAhead(QPointer<UserClipboard> self, std::shared_ptr<ClipboardReader> reader,
                                   QClipboard* clipboard, ClipboardServer* server,
                                   std::chrono::milliseconds timeout);

    QClipboard* m_clipboard;
    std::chrono::milliseconds m_answerTimeout;
    ClipboardServer* m_server;
    ClipboardReader* m_reader;
    // Kept alive by a copy under way past this object's end; none for a selection not copied ahead.
    std::shared_ptr<ClipboardReader> m_aheadReader;
    std::uint8_t m_ownershipEvent = 0;
    Ownership m_ownership;
    std::optional<Ownership> m_copyingAhead;
    std::optional<Ahead> m_ahead;
    bool m_held = false;
};
