#include "app/SelectionService.h"

#include "app/TerminalWindows.h"
#include "platform/AccessibleSelectionReader.h"
#include "platform/ClipboardChangeCounter.h"
#include "platform/ClipboardReadMonitor.h"
#include "platform/KeyboardGrab.h"
#include "platform/SignalWait.h"
#include "platform/UserClipboard.h"
#include "platform/X11Connection.h"
#include "platform/X11Keyboard.h"

#include <QClipboard>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <algorithm>

#include <X11/keysym.h>

Q_LOGGING_CATEGORY(lcSelection, "tavlen.app.selection")

namespace tavlen {

struct SelectionService::Chord {
    QList<std::uint32_t> modifiers;
    std::uint32_t key;
};

namespace {

const QList<std::uint32_t> control{XK_Control_L};
const QList<std::uint32_t> controlShift{XK_Control_L, XK_Shift_L};
const QList<std::uint32_t> shift{XK_Shift_L};

std::chrono::milliseconds remainingOf(const QDeadlineTimer& deadline) {
    return std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
}

}  // namespace

SelectionService::SelectionService(DesktopTimings timings, QObject* parent)
    : QObject(parent),
      m_timings(timings),
      m_clipboard(QGuiApplication::clipboard()),
      m_changes(new ClipboardChangeCounter(m_clipboard, QClipboard::Clipboard, this)),
      m_primaryChanges(new ClipboardChangeCounter(m_clipboard, QClipboard::Selection, this)),
      m_reads(new ClipboardReadMonitor(this)),
      m_userClipboard(
          new UserClipboard(QClipboard::Clipboard, m_clipboard, m_timings.clipboardAnswerTimeout, this)),
      m_userPrimary(
          new UserClipboard(QClipboard::Selection, m_clipboard, m_timings.clipboardAnswerTimeout, this)) {
    // The paste has landed when the target first asks for the text, and is read once the target
    // has taken the text of its last request; a target that leaves it in place, or a text sent in
    // pieces, has read it once it has stopped asking for other formats.
    m_pasteSettle.setSingleShot(true);
    connect(m_reads, &ClipboardReadMonitor::textRequested, this, [this] {
        if (const std::function<void()> landed = std::exchange(m_onPasteLanded, nullptr))
            landed();
        m_pasteSettle.start(m_timings.pasteReadSettle);
    });
    connect(m_reads, &ClipboardReadMonitor::textTaken, this, [this] {
        if (m_pasteTakenWhole)
            endPasteRead();
    });
    connect(&m_pasteSettle, &QTimer::timeout, this, &SelectionService::endPasteRead);
    m_restoreTimer.setSingleShot(true);
    connect(&m_restoreTimer, &QTimer::timeout, this, &SelectionService::putBackUserClipboard);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &SelectionService::leaveUserClipboardAtQuit);
}

SelectionService::~SelectionService() {
    // Quitting right after a paste still leaves the user's own clipboard behind.
    if (m_pendingRestore)
        putBackAfterPaste(*m_pendingRestore);
}

void SelectionService::leaveUserClipboardAtQuit() {
    // A paste still being read is waited for: put back now, the user's clipboard is what its target
    // would paste; left, the new text would stay the user's clipboard. The read timeout bounds it.
    if (m_pasteBeingRead) {
        QEventLoop loop;
        connect(this, &SelectionService::pasteWaitOver, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    m_restoreTimer.stop();
    putBackUserClipboard();
    switch (m_userClipboard->handOverToClipboardManager(m_timings.clipboardHandOverTimeout)) {
        case ClipboardHandOver::notHeld:
        case ClipboardHandOver::taken:
            break;
        case ClipboardHandOver::noManager:
            qCInfo(lcSelection) << "No clipboard manager runs: the clipboard's content ends with the program";
            break;
        case ClipboardHandOver::refused:
        case ClipboardHandOver::timedOut:
            qCWarning(lcSelection)
                << "The clipboard manager did not take the clipboard: its content ends with the program";
            break;
    }
}

std::optional<X11WindowId> SelectionService::frontmostWindow() const {
    return m_windows.current();
}

QCoro::Task<std::optional<QString>> SelectionService::captureSelectedText() {
    const std::optional<X11WindowId> target = m_windows.current();
    if (!target) {
        qCInfo(lcSelection) << "No active window to capture from";
        co_return std::nullopt;
    }
    co_return co_await captureSelectedText(*target);
}

QCoro::Task<std::optional<QString>> SelectionService::captureSelectedText(X11WindowId target) {
    const SerialGate::Ticket ticket = co_await holdClipboard();
    const auto leave = qScopeGuard([this, ticket] { leaveClipboard(ticket); });
    const TerminalKind kind = terminalKind(target);
    std::optional<QString> copied;
    if (kind != TerminalKind::notATerminal)
        copied = co_await readTerminalSelection(target, kind);
    // A terminal without clipboard keys gets no copy key at all: its program would receive it.
    const bool copyWithKeys = (!copied || copied->isEmpty()) && kind != TerminalKind::primarySelection;
    if (copyWithKeys)
        copied = co_await copyThroughClipboard(target, kind);
    if (copied && !copied->isEmpty())
        co_return copied;
    co_return co_await readThroughAccessibility(target);
}

QCoro::Task<std::optional<DesktopActionError>> SelectionService::replaceSelection(
    QString text, std::optional<X11WindowId> target, std::function<void()> onLanded) {
    if (text.isEmpty())
        co_return std::nullopt;
    const SerialGate::Ticket ticket = co_await holdClipboard();
    auto leave = qScopeGuard([this, ticket] { leaveClipboard(ticket); });
    const TerminalKind kind = target ? terminalKind(*target) : TerminalKind::notATerminal;
    // Read before the target is brought back, so that nothing waits between its check and the keys.
    ClipboardSnapshot userClipboard = co_await m_userClipboard->take();
    std::optional<ClipboardSnapshot> userPrimary;
    if (kind == TerminalKind::primarySelection)
        userPrimary = co_await m_userPrimary->take();
    if (const std::optional<DesktopActionError> error = co_await bringBack(target)) {
        m_clipboard->setText(text, QClipboard::Clipboard);
        co_return error;
    }
    m_clipboard->setText(text, QClipboard::Clipboard);
    PendingRestore restore{{std::move(userClipboard), m_changes->count()}, std::nullopt, ticket};
    const QDeadlineTimer restoreAt(m_timings.pasteRestoreDelay);
    const QDeadlineTimer readBy(std::max(m_timings.pasteRestoreDelay, m_timings.pasteReadTimeout));
    m_onPasteLanded = std::move(onLanded);
    m_pasteTakenWhole = ClipboardReadMonitor::isAnsweredInOneWrite(text.toUtf8().size());
    m_reads->watch(*target);
    switch (kind) {
        case TerminalKind::notATerminal:
            send(Chord{control, XK_v});
            break;
        case TerminalKind::clipboardChords:
            send(Chord{controlShift, XK_v});
            break;
        case TerminalKind::primarySelection:
            // Shift+Insert pastes the primary selection, or the clipboard in an xterm told to
            // select to the clipboard: the text is on both. rxvt takes Ctrl and Shift pressed
            // together (a shortcut's) for the start of a keycap picture: the first key to come up
            // without them then opens the picture, and the next is typed as one; the releases it
            // saw of the shortcut's keys (none when the shortcut's owner took them) have gone some
            // or all of that way. Two taps of a key that types nothing go the rest, and do nothing
            // anywhere else.
            m_clipboard->setText(text, QClipboard::Selection);
            restore.primary = SelectionBefore{std::move(*userPrimary), m_primaryChanges->count()};
            for (int tap = 0; tap < 2; ++tap)
                m_injector.tapBlankKey(*m_keyboard);
            send(Chord{shift, XK_Insert});
            break;
    }
    m_pasteBeingRead = true;
    co_await waitUntilPasteRead(readBy);
    m_pasteBeingRead = false;
    // Keys may follow at once (an undo of this paste); a capture waits for the restore.
    leave.dismiss();
    m_gate.releaseKeys(ticket);
    m_pendingRestore = std::move(restore);
    m_restoreTimer.start(remainingOf(restoreAt));
    emit pasteWaitOver();
    co_return std::nullopt;
}

QCoro::Task<> SelectionService::waitUntilPasteRead(QDeadlineTimer deadline) {
    if (!co_await SignalWait(this, &SelectionService::pasteRead, remainingOf(deadline))) {
        m_reads->stop();
        m_onPasteLanded = nullptr;
        m_pasteSettle.stop();
        qCInfo(lcSelection) << "The target did not read the pasted text in time";
    }
}

void SelectionService::endPasteRead() {
    m_pasteSettle.stop();
    m_reads->stop();
    emit pasteRead();
}

void SelectionService::putBackUserClipboard() {
    if (!m_pendingRestore)
        return;
    const PendingRestore restore = *std::exchange(m_pendingRestore, std::nullopt);
    putBackAfterPaste(restore);
    leaveClipboard(restore.ticket);
}

void SelectionService::putBackAfterPaste(const PendingRestore& restore) {
    if (m_changes->count() == restore.clipboard.written)
        putBack(restore.clipboard.snapshot);
    else
        qCInfo(lcSelection)
            << "The clipboard changed after the paste; the user's earlier content is not put back";
    // A selection the user made meanwhile stays.
    if (restore.primary && m_primaryChanges->count() == restore.primary->written)
        m_userPrimary->restore(restore.primary->snapshot);
}

QCoro::Task<SerialGate::Ticket> SelectionService::holdClipboard() {
    const SerialGate::Ticket ticket = co_await m_gate.enter(SerialGate::Needs::clipboard);
    m_userClipboard->hold();
    co_return ticket;
}

void SelectionService::leaveClipboard(SerialGate::Ticket ticket) {
    m_userClipboard->release();
    m_gate.leave(ticket);
}

void SelectionService::putBack(const ClipboardSnapshot& snapshot) {
    m_userClipboard->restore(snapshot);
    if (!snapshot.isComplete())
        emit clipboardNotKept(!snapshot.isEmpty());
}

QCoro::Task<std::optional<DesktopActionError>> SelectionService::undo(std::optional<X11WindowId> target) {
    const SerialGate::Ticket ticket = co_await m_gate.enter(SerialGate::Needs::keysOnly);
    const auto leave = qScopeGuard([this, ticket] { m_gate.leave(ticket); });
    if (target && terminalKind(*target) != TerminalKind::notATerminal)
        co_return DesktopActionError::undoUnavailableInTerminal;
    if (const std::optional<DesktopActionError> error = co_await bringBack(target))
        co_return error;
    send(Chord{control, XK_z});
    co_return std::nullopt;
}

void SelectionService::sendUndoKeystroke() {
    QCoro::connect(undo(m_windows.current()), this, [](const std::optional<DesktopActionError>& error) {
        if (error)
            qCWarning(lcSelection) << "Undo not sent:" << desktopActionMessage(*error);
    });
}

TerminalKind SelectionService::terminalKind(X11WindowId window) const {
    const ActiveWindow::WindowClass windowClass = m_windows.windowClass(window);
    return tavlen::terminalKind(windowClass.instance, windowClass.name);
}

bool SelectionService::readKeyboard() {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!m_injector.isAvailable() || !x11)
        return false;
    // Afresh for every operation: the user may have switched layouts since the last one.
    m_keyboard.emplace(*x11);
    return true;
}

bool SelectionService::userHoldsKeys() const {
    return m_keyboard->isModifierHeld() || KeyboardGrab::holdsKeysStillDown();
}

QCoro::Task<bool> SelectionService::waitForKeysReleased() {
    const QDeadlineTimer deadline(m_timings.modifierReleaseTimeout);
    while (userHoldsKeys()) {
        if (deadline.hasExpired())
            co_return false;
        co_await QCoro::sleepFor(m_timings.modifierPollInterval);
    }
    co_return true;
}

QCoro::Task<std::optional<DesktopActionError>> SelectionService::bringBack(
    std::optional<X11WindowId> target) {
    if (!readKeyboard())
        co_return DesktopActionError::keystrokesUnavailable;
    // The active window's name can outlive the window.
    if (!target || !m_windows.exists(*target))
        co_return DesktopActionError::targetWindowGone;
    // With the target in front and no modifier held nothing is awaited, and the keys follow at once.
    bool waited = false;
    if (m_windows.current() != target) {
        m_windows.requestActivation(*target);
        const QDeadlineTimer deadline(m_timings.activationTimeout);
        while (m_windows.current() != target) {
            if (!m_windows.exists(*target))
                co_return DesktopActionError::targetWindowGone;
            if (deadline.hasExpired())
                co_return DesktopActionError::targetNotActive;
            co_await QCoro::sleepFor(m_timings.activationPollInterval);
        }
        co_await QCoro::sleepFor(m_timings.activationSettleDelay);
        waited = true;
    }
    if (userHoldsKeys()) {
        if (!co_await waitForKeysReleased())
            co_return DesktopActionError::modifiersStillHeld;
        waited = true;
    }
    // Checked again right before the keys after a wait: the user may have switched windows meanwhile.
    if (waited && m_windows.current() != target)
        co_return m_windows.exists(*target) ? DesktopActionError::targetNotActive
                                            : DesktopActionError::targetWindowGone;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SelectionService::copyThroughClipboard(X11WindowId target,
                                                                           TerminalKind kind) {
    // Read before the checks, so that nothing waits between them and the keys.
    const ClipboardSnapshot snapshot = co_await m_userClipboard->take();
    // Awaited apart: in a chain of three or more operands, GCC 12 evaluates an awaited one before
    // those on its left and whether or not they decide the outcome.
    bool keysMayGo = readKeyboard();
    if (keysMayGo)
        keysMayGo = co_await waitForKeysReleased() && m_windows.current() == target;
    if (!keysMayGo) {
        qCInfo(lcSelection) << "The copy keys were not sent: no key injection, modifiers held or focus moved";
        co_return std::nullopt;
    }
    m_userClipboard->clear();
    const std::uint64_t cleared = m_changes->count();
    std::optional<QString> copied;
    if (send(kind == TerminalKind::clipboardChords ? Chord{controlShift, XK_c} : Chord{control, XK_c})) {
        const QDeadlineTimer deadline(m_timings.copyTimeout);
        while (!copied && !deadline.hasExpired()) {
            // Woken by the change itself; a change without text does not end the wait.
            co_await SignalWait(m_changes, &ClipboardChangeCounter::changed,
                                std::min(m_timings.copyPollInterval, remainingOf(deadline)));
            if (m_changes->count() == cleared)
                continue;
            // Read as the snapshot is: an application that hangs when asked holds up only this copy.
            const ClipboardSnapshot copy = co_await m_userClipboard->takePlainText();
            if (const QString text = copy.text(); !text.isEmpty())
                copied = text;
        }
    }
    putBack(snapshot);
    co_return copied;
}

// A terminal holds the primary selection while it shows one, through any window of its own. An
// xterm told to select to the clipboard holds the clipboard instead, and leaves the primary selection
// to whoever had it; a terminal with clipboard keys holds the clipboard only for a copy made there
// earlier, which is not what it shows selected now.
QCoro::Task<std::optional<QString>> SelectionService::readTerminalSelection(X11WindowId target,
                                                                            TerminalKind kind) {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    const auto heldByTarget = [&](UserClipboard* selection) {
        const std::uint32_t owner = selection->owner();
        return x11 && owner != 0 && x11->sameClient(owner, target);
    };
    UserClipboard* selection = nullptr;
    if (heldByTarget(m_userPrimary))
        selection = m_userPrimary;
    else if (kind == TerminalKind::primarySelection && heldByTarget(m_userClipboard))
        selection = m_userClipboard;
    if (!selection) {
        qCInfo(lcSelection) << "The terminal holds no selection";
        co_return std::nullopt;
    }
    co_return (co_await selection->takePlainText()).text();
}

QCoro::Task<std::optional<QString>> SelectionService::readThroughAccessibility(X11WindowId target) {
    const std::optional<std::uint32_t> processId = m_windows.processId(target);
    if (!processId)
        co_return std::nullopt;
    co_return co_await AccessibleSelectionReader::readSelection(*processId, m_timings.accessibilityTimeout);
}

bool SelectionService::send(const Chord& chord) const {
    const bool sent = m_injector.sendChord(*m_keyboard, chord.modifiers, chord.key);
    if (!sent)
        qCWarning(lcSelection) << "A key of the chord is not on the keyboard; nothing was sent";
    return sent;
}

}  // namespace tavlen
