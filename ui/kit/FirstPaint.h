// Work that the first screen does not need, held back until that screen has been painted, so
// that it follows the first paint instead of delaying it.
#pragma once

#include <chrono>
#include <functional>

class QWidget;

namespace tavlen {

// Runs `then` once, on the event loop's turn after `widget` is first painted, or once `latest`
// has passed without a paint (a window that is never put on screen). Never when `widget` is
// destroyed first.
void afterFirstPaint(QWidget& widget, std::chrono::milliseconds latest, std::function<void()> then);

}  // namespace tavlen
