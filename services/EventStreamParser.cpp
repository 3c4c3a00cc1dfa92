#include "services/EventStreamParser.h"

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

std::optional<QString> contentOf(const QJsonObject& choice, QLatin1StringView member) {
    const QJsonValue holder = choice.value(member);
    if (!holder.isObject()) {
        return std::nullopt;
    }
    const QJsonValue content = holder.toObject().value(QLatin1StringView("content"));
    if (!content.isString()) {
        return std::nullopt;
    }
    return content.toString();
}

}  // namespace

StreamLine parseStreamLine(const QByteArray& line) {
    if (!line.startsWith("data:")) {
        return {};
    }
    const QByteArrayView payload = trimSpacesAndTabs(QByteArrayView(line).sliced(5));
    if (payload == "[DONE]") {
        return {StreamLine::Kind::done, {}};
    }
    const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray());
    const QJsonArray choices = document.object().value(QLatin1StringView("choices")).toArray();
    const bool allObjects =
        std::all_of(choices.begin(), choices.end(), [](const QJsonValue& c) { return c.isObject(); });
    if (choices.isEmpty() || !allObjects) {
        return {};
    }
    const QJsonObject first = choices.first().toObject();
    std::optional<QString> piece = contentOf(first, QLatin1StringView("delta"));
    if (!piece) {
        piece = contentOf(first, QLatin1StringView("message"));
    }
    if (!piece || piece->isEmpty()) {
        return {};
    }
    return {StreamLine::Kind::piece, *piece};
}

}  // namespace tavlen
