/*
 * Orders two dotted version strings without copying their text. compareVersions trims and splits
 * both, pads the shorter with empty parts, and lets the first unequal pair decide. Within a pair
 * the numbers are compared first, and the suffixes only when the numbers tie.
 */
#include "platform/updater/VersionOrder.h"

#include <QList>

namespace tavlen::updater {
namespace {

struct VersionPart {
    QStringView number;  // digits only, leading zeros removed; empty means 0
    QStringView suffix;  // whatever follows the digits
};

VersionPart splitPart(QStringView part) {
    qsizetype digits = 0;
    while (digits < part.size() && part[digits].isDigit()) {
        ++digits;
    }
    QStringView number = part.first(digits);
    // Stripping zeros lets compareNumbers judge size by length first: "007" becomes "7", and "0"
    // becomes empty, the same as a missing part.
    while (!number.isEmpty() && number.front() == u'0') {
        number = number.sliced(1);
    }
    return {number, part.sliced(digits)};
}

// Numbers of any length: a longer digit string (without leading zeros) is the larger number.
int compareNumbers(QStringView left, QStringView right) {
    if (left.size() != right.size()) {
        return left.size() < right.size() ? -1 : 1;
    }
    return left.compare(right);
}

int compareParts(QStringView left, QStringView right) {
    const VersionPart a = splitPart(left);
    const VersionPart b = splitPart(right);
    if (const int byNumber = compareNumbers(a.number, b.number); byNumber != 0) {
        return byNumber;
    }
    // With equal numbers the bare part is the newer one: "0b1" against "0" gives -1.
    if (a.suffix.isEmpty() != b.suffix.isEmpty()) {
        return a.suffix.isEmpty() ? 1 : -1;
    }
    return a.suffix.compare(b.suffix);
}

}  // namespace

int compareVersions(QStringView left, QStringView right) {
    const QList<QStringView> leftParts = left.trimmed().split(u'.');
    const QList<QStringView> rightParts = right.trimmed().split(u'.');
    const qsizetype count = std::max(leftParts.size(), rightParts.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QStringView a = i < leftParts.size() ? leftParts[i] : QStringView();
        const QStringView b = i < rightParts.size() ? rightParts[i] : QStringView();
        if (const int order = compareParts(a, b); order != 0) {
            // QStringView::compare promises only a sign, so the result is brought to -1 or 1.
            return order < 0 ? -1 : 1;
        }
    }
    return 0;
}

}  // namespace tavlen::updater
