/*
 * Turns one line of a streamed reply into a StreamLine: a piece of text, a failure, the end mark,
 * or a default-constructed one when the line holds nothing to use. No state is kept between lines,
 * so each is judged alone. The checks run in a fixed order, end mark, error, then text, so an
 * error wins over text in the same chunk.
 */
#include "services/EventStreamParser.h"

#include "services/Utf8Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <optional>

namespace tavlen {
namespace {

QByteArrayView trimSpacesAndTabs(QByteArrayView text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.isEmpty() && blank(text.front())) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && blank(text.back())) {
        text.chop(1);
    }
    return text;
}

StreamLine lineOf(StreamLine::Kind kind, QString piece = {}) {
    StreamLine line;
    line.kind = kind;
    line.piece = std::move(piece);
    return line;
}

// A member that is missing or not a string gives nullopt, while "" counts as present; the choice
// between delta and message rests on this difference.
std::optional<QString> stringMember(const QJsonObject& object, QLatin1StringView member) {
    const QJsonValue value = object.value(member);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// The error a stream reports instead of its next piece, in whatever shape it came.
StreamLine failureOf(const QJsonValue& error) {
    // An error that is neither a string nor an object, such as a number, still gives a failure,
    // with no code or message filled in.
    StreamLine line = lineOf(StreamLine::Kind::failure);
    if (error.isString()) {
        line.errorMessage = error.toString();
    } else if (error.isObject()) {
        line.errorCode = stringMember(error.toObject(), QLatin1StringView("code"));
        line.errorMessage = stringMember(error.toObject(), QLatin1StringView("message"));
    }
    return line;
}

std::optional<QString> contentOf(const QJsonObject& choice, QLatin1StringView member) {
    const QJsonValue holder = choice.value(member);
    if (!holder.isObject()) {
        return std::nullopt;
    }
    return stringMember(holder.toObject(), QLatin1StringView("content"));
}

}  // namespace

StreamLine parseStreamLine(const QByteArray& line) {
    if (!line.startsWith("data:")) {
        return {};
    }
    const QByteArrayView payload = trimSpacesAndTabs(QByteArrayView(line).sliced(5));
    if (payload == "[DONE]") {
        return lineOf(StreamLine::Kind::done);
    }
    // A payload that is not valid JSON, or not an object, becomes an empty object here and ends in
    // the empty result below.
    const QJsonObject chunk = QJsonDocument::fromJson(asUtf8Text(payload)).object();
    if (const QJsonValue error = chunk.value(QLatin1StringView("error"));
        !error.isUndefined() && !error.isNull()) {
        return failureOf(error);
    }
    const QJsonArray choices = chunk.value(QLatin1StringView("choices")).toArray();
    // One entry that is not an object discards the whole chunk, though only the first entry is
    // read.
    const bool allObjects =
        std::all_of(choices.begin(), choices.end(), [](const QJsonValue& c) { return c.isObject(); });
    if (choices.isEmpty() || !allObjects) {
        return {};
    }
    const QJsonObject first = choices.first().toObject();
    // A first choice of {"delta":{"content":"Hi"}} gives the piece "Hi". The message is tried only
    // when delta has no string content; an empty string there ends the search and the line yields
    // nothing.
    std::optional<QString> piece = contentOf(first, QLatin1StringView("delta"));
    if (!piece) {
        piece = contentOf(first, QLatin1StringView("message"));
    }
    if (!piece || piece->isEmpty()) {
        return {};
    }
    return lineOf(StreamLine::Kind::piece, *piece);
}

}  // namespace tavlen
