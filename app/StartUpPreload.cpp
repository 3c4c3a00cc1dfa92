#include "app/StartUpPreload.h"

#include <QFontDatabase>
#include <QImageReader>
#include <QThreadPool>

namespace tavlen {

void preloadForFirstWindow() {
    // Both are guarded by Qt's own locks; a UI thread that gets there first only waits for the
    // part under way.
    QThreadPool::globalInstance()->start([] {
        QImageReader::supportedImageFormats();
        QFontDatabase::families();
    });
}

}  // namespace tavlen
