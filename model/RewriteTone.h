// The five ways the service can rewrite a text, and the one table every view takes a tone's look
// from. The raw value is what is stored (history file, settings) and sent (rewrite request); the
// case named polish is stored and sent as "fixGrammar".
#pragma once

#include <QColor>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace tavlen {

enum class RewriteTone { improvePrompt, polish, professional, casual, concise };

// Every tone in declared order: the order of the picker rows, the settings list and the stored set.
inline constexpr std::array<RewriteTone, 5> allRewriteTones{RewriteTone::improvePrompt, RewriteTone::polish,
                                                            RewriteTone::professional, RewriteTone::casual,
                                                            RewriteTone::concise};

QString rawValue(RewriteTone tone);
// Exact, case-sensitive match against the five raw values.
std::optional<RewriteTone> rewriteToneFromRawValue(QStringView raw);

QString analyticsMode(RewriteTone tone);
QString title(RewriteTone tone);
QString subtitle(RewriteTone tone);
// A symbol name; the UI kit maps it to an icon of the desktop's theme.
QString systemImage(RewriteTone tone);
QColor tint(RewriteTone tone);

// JSON form: a single string holding the raw value. Decoding anything else throws a
// data-corrupted DecodingError naming `path`.
QJsonValue toJson(RewriteTone tone);
RewriteTone rewriteToneFromJson(const QJsonValue& value, const QString& path);

// The look of a tone known only by its raw value (the usage report names tones as strings).
// A string that names no tone looks "Unknown" with the "questionmark" symbol, and `tint` is
// empty: draw it in the palette's secondary text colour, which follows light and dark mode.
struct ToneLook {
    QString title;
    QString systemImage;
    std::optional<QColor> tint;
};
ToneLook toneLook(QStringView raw);

}  // namespace tavlen
