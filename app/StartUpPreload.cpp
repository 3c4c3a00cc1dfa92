#include "app/StartUpPreload.h"

#include <QDBusConnection>
#include <QFontDatabase>
#include <QImageReader>
#include <QThreadPool>

namespace tavlen {

void preloadForFirstWindow() {
    // All are guarded by Qt's own locks; a UI thread that gets there first only waits for the
    // part under way. The bus is a task of its own: its wait is on the bus, not on this process.
    QThreadPool::globalInstance()->start([] { QDBusConnection::sessionBus(); });
    QThreadPool::globalInstance()->start([] {
        QImageReader::supportedImageFormats();
        QFontDatabase::families();
    });
}

}  // namespace tavlen
