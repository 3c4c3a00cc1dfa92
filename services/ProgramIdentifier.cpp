/*
 * Asks Qt for the name on each call, so nothing is cached here.
 */
#include "services/ProgramIdentifier.h"

#include <QGuiApplication>

namespace tavlen {

QString programIdentifier() {
    const QString declared = QGuiApplication::desktopFileName();
    return declared.isEmpty() ? QStringLiteral("com.tavlentext.desktop") : declared;
}

}  // namespace tavlen
