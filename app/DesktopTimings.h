#pragma once

#include <chrono>

namespace tavlen {

// Every wait of the copy, paste and undo sequences, in one place, so that a desktop with other
// timing needs is a settings change (DesktopTimingSettings.h) and tests can state what they rely
// on. A timeout ends early on what it waits for: a longer one costs time only when that never
// comes.
struct DesktopTimings {
    // After the synthesised copy the clipboard is read as soon as another application takes it
    // over; a poll at this interval stands in for a change notice that never comes. Without a
    // copied text within the timeout the copy counts as failed.
    std::chrono::milliseconds copyPollInterval{50};
    std::chrono::milliseconds copyTimeout{1000};

    // How long the application that holds the user's clipboard has to answer each request of the
    // snapshot taken before a copy or paste (the list of formats, then each format or piece of a
    // large one). One that does not answer is taken to be hung: what it has not given by then is
    // not kept.
    std::chrono::milliseconds clipboardAnswerTimeout{500};

    // The pasted text stays on the clipboard at least this long, for the target application to
    // read it. A target that has not read it by then (a busy machine) is waited for until the
    // read timeout: putting the user's clipboard back earlier would paste that instead.
    std::chrono::milliseconds pasteRestoreDelay{600};
    std::chrono::milliseconds pasteReadTimeout{3000};
    // The paste counts as read (and an undo may follow) once the target has taken the text off
    // the property we wrote it to. A target that leaves it there, or a text sent in pieces, has
    // read it once it has asked for no other format for this long; at the latest when the read
    // timeout ends.
    std::chrono::milliseconds pasteReadSettle{50};

    // How long the window manager has to activate the target window, and how often we look.
    std::chrono::milliseconds activationTimeout{2000};
    std::chrono::milliseconds activationPollInterval{20};
    // Once a re-activated window is active, the time it gets to give its text field the keyboard
    // focus before keys arrive.
    std::chrono::milliseconds activationSettleDelay{150};

    // Keys are synthesised only when the user has let go of every modifier, and of every key
    // pressed for a panel: how long we wait for that, and how often we look (often, since the
    // paste follows the release by no more).
    std::chrono::milliseconds modifierReleaseTimeout{3000};
    std::chrono::milliseconds modifierPollInterval{5};

    // As the program ends, how long the desktop's clipboard manager has to copy the user's
    // clipboard that the program holds; without one, the program does not wait.
    std::chrono::milliseconds clipboardHandOverTimeout{3000};

    // The accessibility route's budget when the copy route found nothing.
    std::chrono::milliseconds accessibilityTimeout{500};
};

}  // namespace tavlen
