/*
 * Repairs invalid UTF-8 by a round trip through UTF-16.
 */
#include "services/Utf8Text.h"

#include <QString>

namespace tavlen {

QByteArray asUtf8Text(QByteArrayView bytes) {
    // Either way the result owns its bytes.
    return bytes.isValidUtf8() ? bytes.toByteArray() : QString::fromUtf8(bytes).toUtf8();
}

}  // namespace tavlen
