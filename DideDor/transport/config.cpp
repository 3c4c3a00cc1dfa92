/*
 * Turns the host's raw settings into a DideDorConfig: it trims the token and the host, replaces a
 * host that does not read as a URL with the default one, and maps integers to option enums. The
 * host check works on the text alone: isParsableUrl finds the scheme and tests the characters,
 * then hasReadableAuthority takes apart user, name or address, and port. Error tracking and logs
 * take their defaults from the app's info when they are constructed. The integrations follow the
 * switches as they stand when getIntegrations is called.
 */
#include "DideDor/transport/config.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>

#include "DideDor/core/utilities.h"
#include "DideDor/integrations/capture_integrations.h"
#include "DideDor/platform/app_info.h"
#include "DideDor/platform/debug_log.h"

namespace didedor {

namespace {

// The written-out ranges keep the answer independent of the locale, and a letter outside ASCII
// does not pass.
bool isHostNameCharacter(char character) {
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
           (character >= '0' && character <= '9') ||
           std::string_view("-._~%").find(character) != std::string_view::npos;
}

bool isUrlCharacter(char character) {
    return isHostNameCharacter(character) ||
           std::string_view(":/?#[]@!$&'()*+,;=").find(character) != std::string_view::npos;
}

// A port as the URL parser reads one: digits, at most 65535; none at all leaves the scheme's.
bool isReadablePort(std::string_view port) {
    unsigned long number = 0;
    // from_chars accepts no leading space or plus sign and stops at the first non-digit, so "80a"
    // fails the end test. "65536" is read whole but fails the range test, and a number too big for
    // the type sets failure. An empty port also sets failure, hence its separate test.
    const auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), number);
    return port.empty() || (failure == std::errc() && end == port.data() + port.size() && number <= 65535);
}

// The host and port between "://" and the path, read as the URL parser that builds the endpoints
// reads them: a user before the first "@" is passed over; an address in brackets must be an IPv6
// address (with a zone or not), a name must be there and hold only a name's characters; a port
// must be one. A host that only looks like a URL otherwise passes, and every batch built on it is
// refused unsent.
bool hasReadableAuthority(std::string_view afterScheme) {
    // For "me@host:80/x" this leaves "me@host:80"; dropping the user gives "host:80", which is
    // split below into the name "host" and the port "80".
    std::string_view authority = afterScheme.substr(0, afterScheme.find_first_of("/?#"));
    if (const auto at = authority.find('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        const std::string_view address = authority.substr(1, close - 1);
        // inet_pton takes no zone and needs null-terminated text, so the part before "%" is
        // copied. "[fe80::1%eth0]:443" gives "fe80::1" here and ":443" as the rest; anything else
        // after the bracket is refused.
        const std::string withoutZone(address.substr(0, address.find('%')));
        in6_addr parsed{};
        const std::string_view rest = authority.substr(close + 1);
        return inet_pton(AF_INET6, withoutZone.c_str(), &parsed) == 1 &&
               (rest.empty() || (rest.front() == ':' && isReadablePort(rest.substr(1))));
    }
    // The first colon ends the name, so in "a:1:2" the port is "1:2", which isReadablePort
    // refuses.
    const auto colon = authority.find(':');
    const std::string_view name = authority.substr(0, colon);
    return !name.empty() && std::all_of(name.begin(), name.end(), isHostNameCharacter) &&
           (colon == std::string_view::npos || isReadablePort(authority.substr(colon + 1)));
}

// Accepts what a URL parser would: a scheme, "://", a readable host, and only URL characters.
bool isParsableUrl(std::string_view text) {
    const auto schemeEnd = text.find("://");
    // Refuses text without "://", with nothing before it, or with nothing after it.
    if (schemeEnd == std::string_view::npos || schemeEnd == 0 || schemeEnd + 3 == text.size()) {
        return false;
    }
    for (char character : text) {
        if (!isUrlCharacter(character)) {
            return false;
        }
    }
    return hasReadableAuthority(text.substr(schemeEnd + 3));
}

const char kApiKeyDeprecation[] =
    "apiKey is deprecated and will be removed in the next major version. Use projectToken instead.";

}  // namespace

std::optional<DideDorDataMode> dataModeFromRaw(int64_t raw) {
    // The cast would accept any number, so this range has to change together with the enum's
    // values.
    if (raw < 0 || raw > 2) {
        return std::nullopt;
    }
    return static_cast<DideDorDataMode>(raw);
}

std::optional<DideDorPersonProfiles> personProfilesFromRaw(int64_t raw) {
    if (raw < 0 || raw > 2) {
        return std::nullopt;
    }
    return static_cast<DideDorPersonProfiles>(raw);
}

// isIdentifiedId keeps its default of false, which marks the id as anonymous.
DideDorBootstrapConfig DideDorBootstrapConfig::withAnonymousId(std::string anonymousId) {
    DideDorBootstrapConfig config;
    config.distinctId = std::move(anonymousId);
    return config;
}

DideDorErrorTrackingConfig::DideDorErrorTrackingConfig() {
    const DideDorAppInfo info = currentAppInfo();
    // The identifier or its placeholder is added in either case, the executable's name only when
    // it is known.
    inAppIncludes.push_back(info.identifier.empty() ? kPlaceholderAppIdentifier : info.identifier);
    if (!info.executableName.empty()) {
        inAppIncludes.push_back(info.executableName);
    }
}

std::optional<DideDorLogRecord> DideDorLogsConfig::runBeforeSend(DideDorLogRecord record) const {
    std::optional<DideDorLogRecord> result = beforeSend_->run(std::move(record));
    // The body is tested after the chain has run, so a block can drop a record by blanking its
    // body. The trimming is for the test only: a kept record has its body as the blocks left it.
    if (!result || trimmedOfWhitespace(result->body).empty()) {
        return std::nullopt;
    }
    return result;
}

DideDorLogsConfig::DideDorLogsConfig() {
    const DideDorAppInfo info = currentAppInfo();
    serviceName = info.identifier.empty() ? kPlaceholderAppIdentifier : info.identifier;
    serviceVersion = info.shortVersion;
}

DideDorConfig::DideDorConfig(std::string_view projectToken, std::string_view host)
    : projectToken_(trimmedOfWhitespace(projectToken)) {
    std::string trimmedHost = trimmedOfWhitespace(host);
    // A blank host selects the default without being recorded as unreadable. "example.org" has no
    // scheme, so it is recorded in unreadableHost_ and the default is used.
    if (!trimmedHost.empty() && !isParsableUrl(trimmedHost)) {
        unreadableHost_ = std::move(trimmedHost);
    }
    // trimmedHost may have been moved from above, so unreadableHost_ has to be part of this test;
    // what is left in the string cannot be relied on.
    host_ = trimmedHost.empty() || unreadableHost_ ? std::string(defaultHost) : std::move(trimmedHost);
}

DideDorConfig DideDorConfig::withApiKey(std::string_view apiKey, std::string_view host) {
    debugLog(kApiKeyDeprecation);
    return DideDorConfig(apiKey, host);
}

std::string DideDorConfig::apiKey() const {
    debugLog(kApiKeyDeprecation);
    return projectToken_;
}

void DideDorConfig::setRemoteConfig(bool enabled) {
    if (!enabled) {
        debugLog("remoteConfig is deprecated and is now always enabled. Setting it to false has no effect.");
    }
}

void DideDorConfig::setEvaluationEnvironments(std::optional<std::vector<std::string>> environments) {
    // An absent list clears evaluationContexts without a log line; an empty list still logs.
    if (environments) {
        debugLog("evaluationEnvironments is deprecated. Use evaluationContexts instead.");
    }
    evaluationContexts = std::move(environments);
}

// Two calls never share instances, so a caller that must reach the same integrations again has to
// keep the returned list.
std::vector<std::shared_ptr<DideDorIntegration>> DideDorConfig::getIntegrations() const {
    std::vector<std::shared_ptr<DideDorIntegration>> integrations;
    if (errorTrackingConfig->autoCapture) {
        integrations.push_back(std::make_shared<DideDorErrorTrackingAutoCaptureIntegration>());
    }
    if (captureScreenViews) {
        integrations.push_back(std::make_shared<DideDorScreenViewIntegration>());
    }
    if (captureApplicationLifecycleEvents) {
        integrations.push_back(std::make_shared<DideDorAppLifeCycleIntegration>());
    }
    return integrations;
}

void DideDorConfig::setBeforeSend(std::vector<BeforeSendBlock<DideDorEvent>> blocks) {
    // Only the blocks are replaced. The chain object stays the same, so holders of the beforeSend
    // pointer need no new one.
    beforeSend->set(std::move(blocks));
}

}  // namespace didedor
