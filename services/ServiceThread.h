// The services' own thread, for work that must not wait for the UI thread: the rewrite stream's
// transfer and the secret store's jobs. Qt's network access and the secret store's library both
// work on the event loop of the thread that asked, and the UI thread is busy drawing right when a
// rewrite starts and building windows at start-up.
#pragma once

class QObject;

namespace tavlen {

// An object that lives on the service thread, the parent of what the services keep there. The
// thread starts on the first call (made on the main thread) and ends with the application object,
// after what it holds is deleted there.
QObject& serviceThreadHome();

}  // namespace tavlen
