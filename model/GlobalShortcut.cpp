/*
 * Names, checks and stores key combinations. One table gives the modifier bits their display
 * names, the other maps stored key codes to letters and digits. fromJson checks only JSON types
 * and number ranges, so a shortcut it returns may still be unusable until validate has passed it.
 * validate looks the code up in the key table and compares the result with the stored key, so the
 * two cannot disagree in a valid shortcut.
 */
#include "model/GlobalShortcut.h"

#include <QJsonValue>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace tavlen {

namespace {

struct ModifierName {
    std::uint8_t bit;
    const char* name;
};

// The rows stand in display order. A new modifier needs a row here and its bit in knownBits, or it
// is not shown and validate refuses it.
constexpr std::array<ModifierName, 4> modifierNames{{
    {GlobalShortcutModifiers::control, "Ctrl"},
    {GlobalShortcutModifiers::option, "Alt"},
    {GlobalShortcutModifiers::shift, "Shift"},
    {GlobalShortcutModifiers::command, "Super"},
}};

// Index = stored key code; nullptr = a code without a name. Codes above the table have none.
constexpr std::array<const char*, 47> keyNames{
    "A",     "S", "D", "F",     "H", "G",     "Z",     "X",     "C",     "V",     nullptr, "B",
    "Q",     "W", "E", "R",     "Y", "T",     "1",     "2",     "3",     "4",     "6",     "5",
    nullptr, "9", "7", nullptr, "8", "0",     nullptr, "O",     "U",     nullptr, "I",     "P",
    nullptr, "L", "J", nullptr, "K", nullptr, nullptr, nullptr, nullptr, "N",     "M",
};

// A whole JSON number from 0 to max, or none: 3.0 gives 3, while 3.5, -1 and the string "3" give
// none.
std::optional<std::int64_t> integerIn(const QJsonValue& value, std::int64_t max) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // The range is checked before the cast because converting a double that does not fit the
    // integer type is undefined.
    if (number < 0 || number > static_cast<double>(max) || std::floor(number) != number) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
}

}  // namespace

QStringList GlobalShortcutModifiers::displayKeys() const {
    QStringList keys;
    for (const ModifierName& modifier : modifierNames) {
        if (contains(modifier.bit)) {
            keys.append(QString::fromLatin1(modifier.name));
        }
    }
    return keys;
}

QString GlobalShortcutModifiers::displaySymbols() const {
    QString text;
    for (const QString& key : displayKeys()) {
        text += key + QLatin1Char('+');
    }
    return text;
}

QString shortcutValidationMessage(ShortcutValidationError error) {
    switch (error) {
        case ShortcutValidationError::requiresTwoModifiers:
            return QStringLiteral("Use at least two modifiers with a letter or number.");
        case ShortcutValidationError::unsupportedKey:
            return QStringLiteral("Use a letter from A\u2013Z or a number from 0\u20139.");
        case ShortcutValidationError::duplicate:
            return QStringLiteral("Choose a different shortcut for each rewrite action.");
    }
    return {};
}

std::optional<QString> GlobalShortcut::keyName(std::uint32_t keyCode) {
    // The size check must come first, as it guards the index. Code 10 is inside the table but has
    // no name; 47 is past its end.
    if (keyCode >= keyNames.size() || keyNames[keyCode] == nullptr) {
        return std::nullopt;
    }
    return QString::fromLatin1(keyNames[keyCode]);
}

// Never returns duplicate, which takes a comparison with other shortcuts.
std::optional<ShortcutValidationError> GlobalShortcut::validate() const {
    const std::uint8_t bits = modifiers.rawValue();
    // Control with option is 3, two known bits, and passes. Shift alone is 4 and fails for its
    // single bit; 19 has three bits but fails because 16 is unknown.
    if ((bits & ~GlobalShortcutModifiers::knownBits) != 0 || std::popcount(bits) < 2) {
        return ShortcutValidationError::requiresTwoModifiers;
    }
    const std::optional<QString> name = keyName(keyCode);
    // The comparison is case-sensitive: code 15 goes with "R", not "r".
    if (!name || *name != key) {
        return ShortcutValidationError::unsupportedKey;
    }
    return std::nullopt;
}

QString GlobalShortcut::displayString() const {
    return modifiers.displaySymbols() + key;
}

QJsonObject GlobalShortcut::toJson() const {
    // keyCode is cast because an unsigned 32-bit value would be ambiguous between QJsonValue's
    // number constructors.
    return QJsonObject{
        {QStringLiteral("keyCode"), static_cast<qint64>(keyCode)},
        {QStringLiteral("key"), key},
        {QStringLiteral("modifiers"), modifiers.rawValue()},
    };
}

std::optional<GlobalShortcut> GlobalShortcut::fromJson(const QJsonObject& object) {
    const auto keyCode =
        integerIn(object.value(QStringLiteral("keyCode")), std::numeric_limits<std::uint32_t>::max());
    const QJsonValue key = object.value(QStringLiteral("key"));
    const auto modifiers =
        integerIn(object.value(QStringLiteral("modifiers")), std::numeric_limits<std::uint8_t>::max());
    // A missing member reads as an undefined value, which is neither number nor string, so it is
    // refused like one of the wrong type.
    if (!keyCode || !key.isString() || !modifiers) {
        return std::nullopt;
    }
    return GlobalShortcut{static_cast<std::uint32_t>(*keyCode), key.toString(),
                          GlobalShortcutModifiers(static_cast<std::uint8_t>(*modifiers))};
}

}  // namespace tavlen
