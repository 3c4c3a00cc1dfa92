#pragma once

#include <chrono>

class ClipboardServer;

// What became of the clipboard a program hands over as it ends.
enum class ClipboardHandOver {
    notHeld,    // the server does not hold the clipboard: there was nothing to hand over
    noManager,  // no clipboard manager runs: the content ends with the program
    taken,      // the manager copied it and holds the clipboard now
    refused,    // the manager said no
    timedOut,   // the manager did not answer in time
};

// Hands the clipboard (CLIPBOARD) the server holds to the desktop's clipboard manager, if one runs,
// by the convention such managers follow: the owner asks the owner of the CLIPBOARD_MANAGER
// selection to convert SAVE_TARGETS, with the targets to keep in a property of the owner's window;
// the manager then reads them from the clipboard, takes the clipboard with them and answers. The
// server goes on answering the manager's requests through the event loop, which runs here until
// the manager answers or the timeout ends; nothing else waits.
ClipboardHandOver handOverToClipboardManager(const ClipboardServer& server,
                                             std::chrono::milliseconds timeout);
