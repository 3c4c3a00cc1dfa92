#pragma once

#include <chrono>

namespace tavlen {

// Every wait of the copy, paste and undo sequences, in one place, so that a desktop with other
// timing needs is a settings change and tests can state what they rely on.
struct DesktopTimings {
    // After the synthesised copy: how often and how many times the clipboard is looked at before
    // the copy counts as failed (about one second in all).
    std::chrono::milliseconds copyPollInterval{50};
    int copyPollAttempts = 20;

    // How long the target application has to read the pasted text before the user's clipboard is
    // put back.
    std::chrono::milliseconds pasteRestoreDelay{600};

    // How long the window manager has to activate the target window, and how often we look.
    std::chrono::milliseconds activationTimeout{2000};
    std::chrono::milliseconds activationPollInterval{20};
    // Once a re-activated window is active, the time it gets to give its text field the keyboard
    // focus before keys arrive.
    std::chrono::milliseconds activationSettleDelay{150};

    // Keys are synthesised only when the user has let go of every modifier: how long we wait for
    // that, and how often we look.
    std::chrono::milliseconds modifierReleaseTimeout{3000};
    std::chrono::milliseconds modifierPollInterval{20};

    // The accessibility route's budget when the copy route found nothing.
    std::chrono::milliseconds accessibilityTimeout{500};
};

}  // namespace tavlen
