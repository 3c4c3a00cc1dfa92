#include "app/SelectionService.h"

#include "app/TerminalWindows.h"
#include "platform/AccessibleSelectionReader.h"
#include "platform/ClipboardChangeCounter.h"
#include "platform/ClipboardReadMonitor.h"
#include "platform/SignalWait.h"
#include "platform/UserClipboard.h"
#include "platform/X11Keyboard.h"

#include <QClipboard>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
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

std::chrono::milliseconds remainingOf(const QDeadlineTimer& deadline) {
    return std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
}

}  // namespace

SelectionService::SelectionService(DesktopTimings timings, QObject* parent)
    : QObject(parent),
      m_timings(timings),
      m_clipboard(QGuiApplication::clipboard()),
      m_changes(new ClipboardChangeCounter(m_clipboard, this)),
      m_reads(new ClipboardReadMonitor(this)),
      m_userClipboard(new UserClipboard(m_clipboard, m_timings.clipboardAnswerTimeout, this)) {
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
}

SelectionService::~SelectionService() {
    // Quitting right after a paste still leaves the user's own clipboard behind.
    if (m_pendingRestore && m_changes->count() == m_pendingRestore->written)
        m_userClipboard->restore(m_pendingRestore->snapshot);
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
    if (std::optional<QString> copied = co_await copyThroughClipboard(target); copied && !copied->isEmpty())
        co_return copied;
    co_return co_await readThroughAccessibility(target);
}

QCoro::Task<std::optional<DesktopActionError>> SelectionService::replaceSelection(
    QString text, std::optional<X11WindowId> target, std::function<void()> onLanded) {
    if (text.isEmpty())
        co_return std::nullopt;
    const SerialGate::Ticket ticket = co_await holdClipboard();
    auto leave = qScopeGuard([this, ticket] { leaveClipboard(ticket); });
    // Read before the target is brought back, so that nothing waits between its check and the keys.
    ClipboardSnapshot userClipboard = co_await m_userClipboard->take();
    if (const std::optional<DesktopActionError> error = co_await bringBack(target)) {
        m_clipboard->setText(text, QClipboard::Clipboard);
        co_return error;
    }
    m_clipboard->setText(text, QClipboard::Clipboard);
    PendingRestore restore{std::move(userClipboard), m_changes->count(), ticket};
    const QDeadlineTimer restoreAt(m_timings.pasteRestoreDelay);
    const QDeadlineTimer readBy(std::max(m_timings.pasteRestoreDelay, m_timings.pasteReadTimeout));
    m_onPasteLanded = std::move(onLanded);
    m_pasteTakenWhole = ClipboardReadMonitor::isAnsweredInOneWrite(text.toUtf8().size());
    m_reads->watch(*target);
    send(isTerminal(*target) ? Chord{controlShift, XK_v} : Chord{control, XK_v});
    co_await waitUntilPasteRead(readBy);
    // Keys may follow at once (an undo of this paste); a capture waits for the restore.
    leave.dismiss();
    m_gate.releaseKeys(ticket);
    m_pendingRestore = std::move(restore);
    m_restoreTimer.start(remainingOf(restoreAt));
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
    const PendingRestore restore = std::move(*m_pendingRestore);
    m_pendingRestore.reset();
    if (m_changes->count() == restore.written)
        putBack(restore.snapshot);
    else
        qCInfo(lcSelection)
            << "The clipboard changed after the paste; the user's earlier content is not put back";
    leaveClipboard(restore.ticket);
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
    if (target && isTerminal(*target))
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

bool SelectionService::isTerminal(X11WindowId window) const {
    const ActiveWindow::WindowClass windowClass = m_windows.windowClass(window);
    return isTerminalWindowClass(windowClass.instance, windowClass.name);
}

bool SelectionService::readKeyboard() {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!m_injector.isAvailable() || !x11)
        return false;
    // Afresh for every operation: the user may have switched layouts since the last one.
    m_keyboard.emplace(*x11);
    return true;
}

QCoro::Task<bool> SelectionService::waitForModifiersReleased() {
    const QDeadlineTimer deadline(m_timings.modifierReleaseTimeout);
    while (m_keyboard->isModifierHeld()) {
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
    if (m_keyboard->isModifierHeld()) {
        if (!co_await waitForModifiersReleased())
            co_return DesktopActionError::modifiersStillHeld;
        waited = true;
    }
    // Checked again right before the keys after a wait: the user may have switched windows meanwhile.
    if (waited && m_windows.current() != target)
        co_return m_windows.exists(*target) ? DesktopActionError::targetNotActive
                                            : DesktopActionError::targetWindowGone;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SelectionService::copyThroughClipboard(X11WindowId target) {
    // Read before the checks, so that nothing waits between them and the keys.
    const ClipboardSnapshot snapshot = co_await m_userClipboard->take();
    // Awaited apart: in a chain of three or more operands, GCC 12 evaluates an awaited one before
    // those on its left and whether or not they decide the outcome.
    bool keysMayGo = readKeyboard();
    if (keysMayGo)
        keysMayGo = co_await waitForModifiersReleased() && m_windows.current() == target;
    if (!keysMayGo) {
        qCInfo(lcSelection) << "The copy keys were not sent: no key injection, modifiers held or focus moved";
        co_return std::nullopt;
    }
    m_userClipboard->clear();
    const std::uint64_t cleared = m_changes->count();
    std::optional<QString> copied;
    if (send(isTerminal(target) ? Chord{controlShift, XK_c} : Chord{control, XK_c})) {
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
