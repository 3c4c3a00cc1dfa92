#include "model/HistoryFileReader.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <vector>

#include "model/HistoryFileFormat.h"
#include "model/InternetDateTime.h"

namespace tavlen {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Everything, or only where each session is and when it changed: the order of the list costs
// little next to decoding the texts, ids and dates of every session.
enum class Reading { whole, placesOnly };

// Every step returns false where the text leaves what this reader takes.
class ArchiveReader {
public:
    explicit ArchiveReader(QByteArrayView data, Reading reading = Reading::whole)
        : at_(data.begin()), end_(data.end()), reading_(reading) {}

    std::optional<QList<RewriteHistorySession>> archive() {
        QList<RewriteHistorySession> sessions;
        if (!sessionsOfArchive([&] { return this->session(sessions.emplace_back()); })) {
            return std::nullopt;
        }
        return sessions;
    }

    // Where each session of the archive starts, with its time of change; none unless the whole
    // archive reads.
    struct SessionPlace {
        const char* start;
        qint64 updatedAt;
    };
    std::optional<std::vector<SessionPlace>> sessionPlaces() {
        std::vector<SessionPlace> places;
        // One session at a time, its memory reused for the next.
        RewriteHistorySession read;
        const bool whole = sessionsOfArchive([&] {
            skipSpace();
            const char* start = at_;
            read = {};
            if (!session(read)) {
                return false;
            }
            places.push_back({start, read.updatedAt.toMSecsSinceEpoch()});
            return true;
        });
        return whole ? std::optional(std::move(places)) : std::nullopt;
    }

    // The session that starts where this reader stands.
    std::optional<RewriteHistorySession> sessionHere() {
        RewriteHistorySession read;
        if (!session(read) || utf8_.hasError()) {
            return std::nullopt;
        }
        return read;
    }

private:
    // Reads the archive; `readSession()` reads each element of its sessions.
    template <typename ReadSession>
    bool sessionsOfArchive(ReadSession readSession) {
        bool hasVersion = false;
        bool hasSessions = false;
        const bool read = object([&](QByteArrayView name) {
            if (name == "schemaVersion" && !std::exchange(hasVersion, true)) {
                return integer();  // any integer is accepted; the sessions are read the same way
            }
            if (name == "sessions" && !std::exchange(hasSessions, true)) {
                return array(readSession);
            }
            return false;
        });
        skipSpace();
        // The text is decoded span by span; one check at the end says whether all of it was UTF-8.
        return read && hasVersion && hasSessions && at_ == end_ && !utf8_.hasError();
    }

    // Reads the members of an object: `member(name)` reads the value of each.
    template <typename Member>
    bool object(Member member) {
        if (!consume('{')) {
            return false;
        }
        if (consume('}')) {
            return true;
        }
        do {
            QByteArrayView name;
            if (!plainString(name) || !consume(':') || !member(name)) {
                return false;
            }
        } while (consume(','));
        return consume('}');
    }

    template <typename Element>
    bool array(Element element) {
        if (!consume('[')) {
            return false;
        }
        if (consume(']')) {
            return true;
        }
        do {
            if (!element()) {
                return false;
            }
        } while (consume(','));
        return consume(']');
    }

    // Each member once, all of them present: `seen` collects one bit per member.
    static bool firstTime(unsigned& seen, unsigned bit) {
        const bool first = (seen & bit) == 0;
        seen |= bit;
        return first;
    }

    bool session(RewriteHistorySession& session) {
        unsigned seen = 0;
        return object([&](QByteArrayView name) {
                   if (name == "createdAt" && firstTime(seen, 1)) {
                       return detail([&] { return date(session.createdAt); });
                   }
                   if (name == "id" && firstTime(seen, 2)) {
                       return detail([&] { return uuid(session.id); });
                   }
                   if (name == "originalText" && firstTime(seen, 4)) {
                       return detail([&] { return string(session.originalText); });
                   }
                   if (name == "updatedAt" && firstTime(seen, 8)) {
                       return date(session.updatedAt);
                   }
                   if (name == "userId" && firstTime(seen, 16)) {
                       return detail([&] { return string(session.userId); });
                   }
                   if (name == "versions" && firstTime(seen, 32)) {
                       return array([&] { return this->version(session.versions.emplace_back()); });
                   }
                   return false;
               }) &&
               seen == 63;
    }

    bool version(RewriteVersion& version) {
        unsigned seen = 0;
        return object([&](QByteArrayView name) {
                   if (name == "createdAt" && firstTime(seen, 1)) {
                       return detail([&] { return date(version.createdAt); });
                   }
                   if (name == "id" && firstTime(seen, 2)) {
                       return detail([&] { return uuid(version.id); });
                   }
                   if (name == "output" && firstTime(seen, 4)) {
                       return detail([&] { return string(version.output); });
                   }
                   if (name == "reason" && firstTime(seen, 8)) {
                       return detail(
                           [&] { return named(version.reason, &rewriteGenerationReasonFromRawValue); });
                   }
                   if (name == "tone" && firstTime(seen, 16)) {
                       return detail([&] { return named(version.tone, &rewriteToneFromRawValue); });
                   }
                   return false;
               }) &&
               seen == 31;
    }

    bool date(QDateTime& instant) {
        QByteArrayView text;
        if (!plainString(text)) {
            return false;
        }
        const std::optional<QDateTime> parsed =
            parseInternetDateTime(QString::fromUtf8(text), FractionalSeconds::forbidden);
        if (!parsed) {
            return false;
        }
        instant = *parsed;
        return true;
    }

    bool uuid(QUuid& id) {
        QByteArrayView text;
        if (!plainString(text) || !isCanonicalUuid(QLatin1StringView(text))) {
            return false;
        }
        id = QUuid::fromString(QLatin1StringView(text));
        return true;
    }

    template <typename Value>
    bool named(Value& value, std::optional<Value> (*fromRawValue)(QStringView)) {
        QByteArrayView text;
        if (!plainString(text)) {
            return false;
        }
        const std::optional<Value> found = fromRawValue(QString::fromUtf8(text));
        if (!found) {
            return false;
        }
        value = *found;
        return true;
    }

    // Only whole numbers written as digits, small enough for any integer type.
    bool integer() {
        skipSpace();
        consumeHere('-');
        const char* digits = at_;
        while (at_ != end_ && *at_ >= '0' && *at_ <= '9') {
            ++at_;
        }
        const qsizetype count = at_ - digits;
        return count > 0 && count <= 15 && (count == 1 || *digits != '0') &&
               (at_ == end_ || !std::strchr(".eE", *at_));
    }

    // A string without escapes (names, ids, dates, raw values): its bytes as they stand.
    bool plainString(QByteArrayView& text) {
        if (!consume('"')) {
            return false;
        }
        const char* start = at_;
        const char* quote = find('"');
        if (!quote || std::memchr(start, '\\', quote - start)) {
            return false;
        }
        text = QByteArrayView(start, quote - start);
        at_ = quote + 1;
        return true;
    }

    // A member that says nothing of where a session is or when it changed: read, or in a reading
    // for places only passed over as a string (every such member is one).
    template <typename Read>
    bool detail(Read read) {
        return reading_ == Reading::whole ? read() : passOverString();
    }

    // A string's escapes are only checked for where they end; its text is not decoded.
    bool passOverString() {
        if (!consume('"')) {
            return false;
        }
        for (const char* quote = find('"');; quote = find('"')) {
            if (!quote) {
                return false;
            }
            const char* backslash = quote;
            while (backslash != at_ && backslash[-1] == '\\') {
                --backslash;
            }
            at_ = quote + 1;
            if ((quote - backslash) % 2 == 0) {
                return true;
            }
        }
    }

    bool string(QString& text) {
        if (!consume('"')) {
            return false;
        }
        QByteArray unescaped;
        bool escaped = false;
        // Looked for again only when an escaped quote is passed: a long text with many line breaks
        // is scanned once, not once per escape.
        const char* quote = find('"');
        for (;;) {
            if (!quote) {
                return false;
            }
            const auto* backslash = static_cast<const char*>(std::memchr(at_, '\\', quote - at_));
            if (!backslash) {
                const QByteArrayView rest(at_, quote - at_);
                at_ = quote + 1;
                text = escaped ? QString(utf8_(unescaped.append(rest))) : QString(utf8_(rest));
                return true;
            }
            if (!escaped) {
                unescaped.reserve(quote - at_);
            }
            unescaped.append(QByteArrayView(at_, backslash - at_));
            at_ = backslash + 1;
            escaped = true;
            if (!escape(unescaped)) {
                return false;
            }
            if (at_ > quote) {
                quote = find('"');
            }
        }
    }

    // The character after a backslash; the surrogate escapes are left to the tree decoder.
    bool escape(QByteArray& out) {
        if (at_ == end_) {
            return false;
        }
        const char c = *at_++;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out.append(c);
                return true;
            case 'b':
                out.append('\b');
                return true;
            case 'f':
                out.append('\f');
                return true;
            case 'n':
                out.append('\n');
                return true;
            case 'r':
                out.append('\r');
                return true;
            case 't':
                out.append('\t');
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        char16_t unit = 0;
        for (int digit = 0; digit < 4; ++digit) {
            const int value = at_ == end_ ? -1 : hexValue(*at_++);
            if (value < 0) {
                return false;
            }
            unit = static_cast<char16_t>(unit << 4 | value);
        }
        if (QChar::isSurrogate(unit)) {
            return false;
        }
        out.append(QStringView(&unit, 1).toUtf8());
        return true;
    }

    const char* find(char c) const { return static_cast<const char*>(std::memchr(at_, c, end_ - at_)); }

    void skipSpace() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) {
            ++at_;
        }
    }

    bool consumeHere(char c) {
        if (at_ != end_ && *at_ == c) {
            ++at_;
            return true;
        }
        return false;
    }

    bool consume(char c) {
        skipSpace();
        return consumeHere(c);
    }

    const char* at_;
    const char* end_;
    Reading reading_;
    // Keeps a leading U+FEFF of a text: inside a JSON string it is a character like any other.
    QStringDecoder utf8_{QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};

}  // namespace

std::optional<QList<RewriteHistorySession>> readHistoryArchive(QByteArrayView data) {
    return ArchiveReader(data).archive();
}

std::optional<QList<RewriteHistorySession>> readNewestOfHistoryArchive(QByteArrayView data, qsizetype count) {
    std::optional<std::vector<ArchiveReader::SessionPlace>> places =
        ArchiveReader(data, Reading::placesOnly).sessionPlaces();
    if (!places) {
        return std::nullopt;
    }
    // The newest first, those changed at the same time in stored order; then back in stored order.
    const auto newest = places->begin() + std::min<qsizetype>(count, static_cast<qsizetype>(places->size()));
    std::stable_sort(places->begin(), places->end(),
                     [](const auto& a, const auto& b) { return a.updatedAt > b.updatedAt; });
    std::sort(places->begin(), newest, [](const auto& a, const auto& b) { return a.start < b.start; });

    QList<RewriteHistorySession> sessions;
    sessions.reserve(newest - places->begin());
    for (auto place = places->begin(); place != newest; ++place) {
        std::optional<RewriteHistorySession> session =
            ArchiveReader(QByteArrayView(place->start, data.end())).sessionHere();
        if (!session) {
            return std::nullopt;
        }
        sessions.append(std::move(*session));
    }
    return sessions;
}

}  // namespace tavlen
