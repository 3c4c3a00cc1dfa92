/*
 * Keeps what is known about each rewrite tone in one static table: stored string, analytics name,
 * texts, symbol and colour. Going from a tone to an attribute is an index by the enum's value;
 * going back from a string is a linear scan for an exact match. JSON decoding and toneLook() share
 * that scan but treat an unknown string differently: the first throws, the second returns a
 * neutral look.
 */
#include "model/RewriteTone.h"

#include <QCoreApplication>

#include "model/JsonDecoding.h"

namespace tavlen {
namespace {

// The tones' titles and descriptions are shown in every view; they are translated where they are
// read, so that a translation installed later still applies.
constexpr char translationContext[] = "tavlen::RewriteTone";

// title and subtitle hold the untranslated source text, which doubles as the lookup key for the
// translation.
struct ToneRow {
    RewriteTone tone;
    const char* raw;
    const char* analytics;
    const char* title;
    const char* subtitle;
    const char* symbol;
    QColor tint;
};

// Purple, green, indigo and teal are the desktop-neutral system accents; concise has its own
// fixed sRGB amber (0.95, 0.62, 0.12) rather than a system orange.
const std::array<ToneRow, 5>& toneTable() {
    // Rows must stand in the enum's declared order, because row() indexes by the enum's value and
    // does not compare the tone field: concise has the value 4 and so must be the fifth row.
    static const std::array<ToneRow, 5> table{{
        {RewriteTone::improvePrompt, "improvePrompt", "improve_prompt",
         QT_TRANSLATE_NOOP("tavlen::RewriteTone", "Improve Prompt"),
         QT_TRANSLATE_NOOP("tavlen::RewriteTone", "Clearer prompt for an LLM"), "sparkles",
         QColor(0xAF, 0x52, 0xDE)},
        {RewriteTone::polish, "fixGrammar", "fix_grammar", QT_TRANSLATE_NOOP("tavlen::RewriteTone", "Polish"),
         QT_TRANSLATE_NOOP("tavlen::RewriteTone", "Grammar, clarity & small improvements"),
         "checkmark.circle", QColor(0x34, 0xC7, 0x59)},
        {RewriteTone::professional, "professional", "professional",
         QT_TRANSLATE_NOOP("tavlen::RewriteTone", "Professional"),
         QT_TRANSLATE_NOOP("tavlen::RewriteTone", "Formal and polished"), "briefcase",
         QColor(0x58, 0x56, 0xD6)},
        {RewriteTone::casual, "casual", "casual", QT_TRANSLATE_NOOP("tavlen::RewriteTone", "Casual"),
         QT_TRANSLATE_NOOP("tavlen::RewriteTone", "Relaxed and conversational"),
         "bubble.left.and.bubble.right", QColor(0x30, 0xB0, 0xC7)},
        {RewriteTone::concise, "concise", "concise", QT_TRANSLATE_NOOP("tavlen::RewriteTone", "Concise"),
         QT_TRANSLATE_NOOP("tavlen::RewriteTone", "Shorter, same meaning"), "scissors",
         QColor::fromRgbF(0.95f, 0.62f, 0.12f, 1.0f)},
    }};
    return table;
}

// The tone must be one of the declared enumerators, since operator[] does not check the index.
const ToneRow& row(RewriteTone tone) {
    return toneTable()[static_cast<std::size_t>(tone)];
}

}  // namespace

QString rawValue(RewriteTone tone) {
    return QString::fromLatin1(row(tone).raw);
}

std::optional<RewriteTone> rewriteToneFromRawValue(QStringView raw) {
    for (const ToneRow& candidate : toneTable()) {
        // Only the raw column counts: "fixGrammar" finds polish, while "polish" and "fix_grammar"
        // find nothing.
        if (raw == QLatin1StringView(candidate.raw)) {
            return candidate.tone;
        }
    }
    return std::nullopt;
}

QString analyticsMode(RewriteTone tone) {
    return QString::fromLatin1(row(tone).analytics);
}

QString title(RewriteTone tone) {
    // The context must equal the one in the table's QT_TRANSLATE_NOOP marks; when no translation
    // matches, Qt returns the source text itself.
    return QCoreApplication::translate(translationContext, row(tone).title);
}

QString subtitle(RewriteTone tone) {
    return QCoreApplication::translate(translationContext, row(tone).subtitle);
}

QString systemImage(RewriteTone tone) {
    return QString::fromLatin1(row(tone).symbol);
}

QColor tint(RewriteTone tone) {
    return row(tone).tint;
}

QJsonValue toJson(RewriteTone tone) {
    return rawValue(tone);
}

RewriteTone rewriteToneFromJson(const QJsonValue& value, const QString& path) {
    // Tested first because toString() turns a non-string into an empty string, which would then be
    // reported as an unknown tone instead of a wrong type.
    if (!value.isString()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, path,
                            QStringLiteral("Expected a tone string."));
    }
    if (auto tone = rewriteToneFromRawValue(value.toString())) {
        return *tone;
    }
    throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                        QStringLiteral("Unknown tone \"%1\".").arg(value.toString()));
}

ToneLook toneLook(QStringView raw) {
    if (auto tone = rewriteToneFromRawValue(raw)) {
        return {title(*tone), systemImage(*tone), tint(*tone)};
    }
    // An unknown name is no error here, so a report with a tone that is not in the table can still
    // be drawn.
    return {QCoreApplication::translate(translationContext, "Unknown"), QStringLiteral("questionmark"),
            std::nullopt};
}

}  // namespace tavlen
