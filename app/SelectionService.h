#pragma once

#include "app/DesktopActionError.h"
#include "app/DesktopTimings.h"
#include "app/SerialGate.h"
#include "app/TerminalWindows.h"
#include "platform/ActiveWindow.h"
#include "platform/ClipboardSnapshot.h"
#include "platform/KeyInjector.h"
#include "platform/X11Keyboard.h"
#include "stores/SelectionAccess.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

class ClipboardChangeCounter;
class ClipboardReadMonitor;
class QClipboard;
class UserClipboard;

namespace tavlen {

// Reads the user's selection in another application and later puts new text in its place, by
// driving the clipboard and synthesising the copy, paste and undo keys; when the copy yields
// nothing it asks the accessibility bus. A terminal's selection is read from the primary selection
// it holds, with no key at all, and a terminal without clipboard keys is pasted into through that
// selection. Capture, replace and undo run one at a time in arrival order, each from its first step
// to the restore of the user's clipboard (and primary selection), so one never reads what another
// put there; only an undo may go while a paste waits to restore the clipboard, since it touches no
// clipboard. Keys are synthesised only once the user has released every modifier and every key
// pressed for one of our panels, and only into the window the operation aims at: a replace or undo
// first brings that window back and confirms that it is active, and otherwise types nothing.
class SelectionService : public QObject, public SelectionAccess {
    Q_OBJECT
public:
    explicit SelectionService(DesktopTimings timings = {}, QObject* parent = nullptr);
    ~SelectionService() override;

    // The window that is active now: what a later replace or undo should aim at.
    std::optional<X11WindowId> frontmostWindow() const;

    // Captures from the window that is active when the capture's turn comes.
    QCoro::Task<std::optional<QString>> captureSelectedText() override;
    // Captures from this window; nothing is read when another window is active by then.
    QCoro::Task<std::optional<QString>> captureSelectedText(X11WindowId target);

    // Pastes over the selection in the target window and puts the user's clipboard (and the
    // primary selection, for a paste through that) back after the restore delay, or once the
    // target has read the pasted text if that is later, unless somebody else wrote there
    // meanwhile. `onLanded` runs when the target first asks for the pasted text: the paste has
    // landed, and an undo asked for from then on waits until the target has read it. Done once the
    // target has read the pasted text (at the latest when the read timeout runs out); the restore
    // follows on its own. When the paste cannot be sent to the target, the text stays on the
    // clipboard and the reason is returned. Empty text pastes nothing.
    QCoro::Task<std::optional<DesktopActionError>> replaceSelection(QString text,
                                                                    std::optional<X11WindowId> target,
                                                                    std::function<void()> onLanded = {});

    // Sends the undo key to the target window; never to a terminal.
    QCoro::Task<std::optional<DesktopActionError>> undo(std::optional<X11WindowId> target);

    // Undo in the window that has the focus, without waiting for the outcome (which is logged).
    void sendUndoKeystroke() override;

signals:
    // The window a paste aims at has read the pasted text.
    void pasteRead();
    // A paste no longer waits for its target to read it, read or not: the user's clipboard is due.
    void pasteWaitOver();
    // The user's clipboard was put back without what the application holding it did not give in
    // time: without part of it, or (keptSome false) without any of it.
    void clipboardNotKept(bool keptSome);

private:
    struct Chord;
    // A selection as it was before a paste, and its change count right after the paste's own write.
    struct SelectionBefore {
        ClipboardSnapshot snapshot;
        std::uint64_t written = 0;
    };
    // What a paste changed, held until the restore delay runs out: the clipboard, and the primary
    // selection when the paste went through that.
    struct PendingRestore {
        SelectionBefore clipboard;
        std::optional<SelectionBefore> primary;
        SerialGate::Ticket ticket = 0;
    };

    TerminalKind terminalKind(X11WindowId window) const;
    // Reads the keymap for the keys of one operation; false when no key can be synthesised.
    bool readKeyboard();
    // Whether the user still holds a modifier, or a key pressed for one of our panels, which the
    // keys sent now would mix with or go to.
    bool userHoldsKeys() const;
    QCoro::Task<bool> waitForKeysReleased();
    QCoro::Task<std::optional<DesktopActionError>> bringBack(std::optional<X11WindowId> target);
    // Copies with the keys of the kind of window, which must have a copy key.
    QCoro::Task<std::optional<QString>> copyThroughClipboard(X11WindowId target, TerminalKind kind);
    // What the terminal shows selected, when it holds a selection: none otherwise.
    QCoro::Task<std::optional<QString>> readTerminalSelection(X11WindowId target, TerminalKind kind);
    QCoro::Task<> waitUntilPasteRead(QDeadlineTimer deadline);
    void endPasteRead();
    // Enters the gate for an operation on the clipboard, which is the operation's until it leaves.
    QCoro::Task<SerialGate::Ticket> holdClipboard();
    void leaveClipboard(SerialGate::Ticket ticket);
    void putBack(const ClipboardSnapshot& snapshot);
    // Puts back what a paste changed, but not what somebody else changed after it.
    void putBackAfterPaste(const PendingRestore& restore);
    void putBackUserClipboard();
    // The program ends: the user's clipboard comes back now, and what the program holds of it goes
    // to the desktop's clipboard manager rather than with the program.
    void leaveUserClipboardAtQuit();
    QCoro::Task<std::optional<QString>> readThroughAccessibility(X11WindowId target);
    bool send(const Chord& chord) const;

    DesktopTimings m_timings;
    QClipboard* m_clipboard;
    ClipboardChangeCounter* m_changes;
    ClipboardChangeCounter* m_primaryChanges;
    ClipboardReadMonitor* m_reads;
    UserClipboard* m_userClipboard;
    UserClipboard* m_userPrimary;
    ActiveWindow m_windows;
    KeyInjector m_injector;
    // The keymap of the operation under way.
    std::optional<X11Keyboard> m_keyboard;
    SerialGate m_gate;
    std::function<void()> m_onPasteLanded;
    // Whether the target's taking the text ends its read: not for a text sent in pieces.
    bool m_pasteTakenWhole = false;
    QTimer m_pasteSettle;
    std::optional<PendingRestore> m_pendingRestore;
    // A paste waits for its target to read the text; the user's clipboard comes back after that.
    bool m_pasteBeingRead = false;
    QTimer m_restoreTimer;
};

}  // namespace tavlen
