// The program's identifier on this desktop: the desktop file name the application declares, or a
// fixed reverse-domain name when it declares none. The secret store's service and the analytics
// SDK's data folder are named by it.
#pragma once

#include <QString>

namespace tavlen {

QString programIdentifier();

}  // namespace tavlen
