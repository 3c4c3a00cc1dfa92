// Times the steps from a picked tone to the first text in the preview, and from Replace to the
// target's read of the paste, as debug lines of the "tavlen.app.road" category (off unless
// QT_LOGGING_RULES asks for it), to show what the UI thread does on the way.
#pragma once

#include <QElapsedTimer>

namespace tavlen {

class RoadTrace {
public:
    void start();
    // Logs the step with the milliseconds since start(); nothing before a start or after the end.
    void mark(const char* step);
    void end(const char* step);

private:
    QElapsedTimer timer_;
};

}  // namespace tavlen
