// Where the rewrite service lives. TAVLEN_SERVICE_URL (an absolute http or https URL without
// query or fragment) points the app at another instance, such as the local double; otherwise
// the public service is used.
#pragma once

#include <QUrl>

namespace tavlen::ServiceUrls {

QUrl root();
QUrl privacy();
QUrl terms();
QUrl support();

// The root for a given value of TAVLEN_SERVICE_URL; an unusable value falls back to the default.
QUrl rootFrom(const QString& override);

}  // namespace tavlen::ServiceUrls
