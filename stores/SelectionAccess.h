// What the rewrite store needs from the desktop to read the user's selection and take back a
// replace. The desktop layer implements these on X11 (clipboard, key injection, AT-SPI).
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace tavlen {

class SelectionAccess {
public:
    virtual ~SelectionAccess() = default;

    // The text selected in the application that has the focus; none when nothing could be read.
    // Never fails; the clipboard is left as the user had it.
    virtual QCoro::Task<std::optional<QString>> captureSelectedText() = 0;

    // Sends the undo keystroke to the application that has the focus.
    virtual void sendUndoKeystroke() = 0;
};

class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;

    // Whether this process may read other applications' selections and synthesise keys. With
    // `prompt` the desktop is asked to grant it when it is not granted yet; the answer is still
    // the state before the user replies.
    virtual bool isProcessTrusted(bool prompt) = 0;
};

}  // namespace tavlen
