// Opening a web page in the user's browser through the desktop's opener, xdg-open, without
// waiting for it. The opener's own exit status decides: starting it is not opening the page (a
// desktop with no browser configured, or a handler that fails, ends xdg-open with an error long
// after it started), so success cannot be known when the call returns. Callers show their
// message for a failed open when `onFailure` runs.
#pragma once

#include <QUrl>

#include <functional>

namespace tavlen {

// Runs at most once, from the event loop, never before the opening call has returned. Whatever it
// touches must still exist then: guard it (QPointer) as for any later callback.
using UrlOpenFailed = std::function<void()>;
// Opens `url` in the browser; `onFailure` runs when that did not happen.
using UrlOpener = std::function<void(const QUrl& url, UrlOpenFailed onFailure)>;

// xdg-open from PATH: a failure to start it, a crash or an exit status other than 0 is a failure.
// It may run for as long as the browser it started (on desktops where xdg-open waits for the
// browser); quitting the program leaves it running.
void openWithDesktop(const QUrl& url, UrlOpenFailed onFailure);

}  // namespace tavlen
