// The errors the HTTP client hands to its callers. Transport failures keep the URL-loading error
// codes that the upload queues and the flags retry rule key on (-1001 timed out, -1005 connection
// lost, ...); answers the service refused and answers that do not parse have kinds of their own.
#pragma once

#include <string>

namespace didedor {

namespace DideDorUrlErrorCode {
inline constexpr int unknown = -1;
inline constexpr int cancelled = -999;
inline constexpr int badURL = -1000;
inline constexpr int timedOut = -1001;
inline constexpr int unsupportedURL = -1002;
inline constexpr int cannotFindHost = -1003;
inline constexpr int cannotConnectToHost = -1004;
inline constexpr int networkConnectionLost = -1005;
inline constexpr int httpTooManyRedirects = -1007;
inline constexpr int badServerResponse = -1011;
inline constexpr int dataLengthExceedsMaximum = -1103;
}  // namespace DideDorUrlErrorCode

struct DideDorApiError {
    enum class Kind {
        transport,  // no answer; `code` is a DideDorUrlErrorCode
        internal,   // the service answered with a status the caller cannot use
        parse,      // the answer's bytes are not JSON
    };

    Kind kind = Kind::transport;
    int code = DideDorUrlErrorCode::unknown;
    std::string description;

    static DideDorApiError transport(int code, std::string description);
    static DideDorApiError internal(std::string description);
    static DideDorApiError parse(std::string description);

    // A request that cannot be formed fails the same way every time: trying again only repeats it.
    bool isPermanent() const;
};

}  // namespace didedor
