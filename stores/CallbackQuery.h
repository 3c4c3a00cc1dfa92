#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tavlen {

// The value of the first query item called `name`, with its percent escapes decoded ("+" stays a
// plus sign). An item without "=" has no value and counts as missing; "name=" has the empty value.
std::optional<QString> firstQueryValue(const QUrl& url, const QString& name);

}  // namespace tavlen
