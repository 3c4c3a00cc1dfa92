// The service's bytes as text, for the JSON reader, which refuses a whole text for one byte that is
// not UTF-8: the piece or the message in it would be lost.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tavlen {

// The bytes as they are when they are UTF-8; otherwise each byte that is not becomes the
// replacement character.
QByteArray asUtf8Text(QByteArrayView bytes);

}  // namespace tavlen
