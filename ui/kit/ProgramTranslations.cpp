/*
 * Keeps the English translator installed for the object's lifetime and narrows 64-bit counts to
 * int.
 */
#include "ui/kit/ProgramTranslations.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>
#include <limits>

namespace tavlen {

namespace {

Q_LOGGING_CATEGORY(lcTranslations, "tavlen.ui.translations")

}  // namespace

ProgramTranslations::ProgramTranslations() {
    // A failed load skips the install, and either failure is only logged.
    if (!english_.load(QStringLiteral(":/i18n/tavlen-text_en.qm")) ||
        !QCoreApplication::installTranslator(&english_))
        qCWarning(lcTranslations) << "The English plural forms could not be loaded.";
}

ProgramTranslations::~ProgramTranslations() {
    QCoreApplication::removeTranslator(&english_);
}

int pluralCount(qint64 count) {
    // Clamped before the cast: 4294967297 would otherwise be cut to 1 and read as singular.
    return static_cast<int>(
        std::clamp<qint64>(count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace tavlen
