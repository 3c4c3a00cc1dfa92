#include "stores/CallbackQuery.h"

#include <QStringList>

namespace tavlen {

std::optional<QString> firstQueryValue(const QUrl& url, const QString& name) {
    if (!url.hasQuery()) {
        return std::nullopt;
    }
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& item : query.split(QLatin1Char('&'))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QString key = QUrl::fromPercentEncoding(item.left(equals < 0 ? item.size() : equals).toUtf8());
        if (key != name) {
            continue;
        }
        if (equals < 0) {
            return std::nullopt;
        }
        // Only percent escapes are decoded: a "+" is a plus sign here, not a space, because the
        // service's codes and states may contain it.
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

}  // namespace tavlen
