// The account API under /api/native/: code exchange, poll, me, onboarding, first-rewrite claim,
// logout and the usage report.
#include "devserver/router.h"
#include "devserver/usage_report.h"
#include "devserver/wire.h"

namespace tavlen::devserver {
namespace {

using Members = std::vector<std::string>;

// The string members of a JSON body; answers 400 and returns none when one is missing.
std::optional<Members> requireStrings(const httplib::Request& request, httplib::Response& response,
                                      std::initializer_list<const char*> keys) {
    // A body that yields no JSON object is treated like one that lacks every key, so the error
    // then names the first key asked for.
    const std::optional<nlohmann::json> body = jsonObjectBody(request);
    Members values;
    for (const char* key : keys) {
        std::optional<std::string> value = body ? stringMember(*body, key) : std::nullopt;
        if (!value) {
            // Only the first missing key is reported: an exchange body holding just "code" is told
            // about "state", not about "code_verifier".
            sendError(response, 400, "bad_request", std::string("The request needs a \"") + key + "\" text.");
            return std::nullopt;
        }
        // Values keep the order of keys, and callers pick them by position. Reordering a key list
        // therefore means changing the indices at the call as well.
        values.push_back(std::move(*value));
    }
    return values;
}

// Shared by exchange and poll, so both report the same sign-in outcome with the same status and
// body. A granted outcome must carry a session, as it is dereferenced without a check.
void answerSignIn(const SignInOutcome& outcome, const httplib::Request& request,
                  httplib::Response& response) {
    switch (outcome.kind) {
        case SignInOutcome::Kind::pending:
            sendJson(response, 202, {{"status", "pending"}});
            break;
        case SignInOutcome::Kind::granted:
            sendJson(response, 200, sessionPayload(*outcome.session, originOf(request)));
            break;
        case SignInOutcome::Kind::rejected:
            sendError(response, 400, "invalid_grant", outcome.message);
            break;
    }
}

}  // namespace

// The handlers keep a reference to the service state, which therefore has to outlive the router.
void addAccountRoutes(Router& router, ServiceContext context) {
    ServiceState& state = context.state;

    router.post("/api/native/exchange", [&state](const httplib::Request& request, httplib::Response& response,
                                                 const StreamQuirks&) {
        if (const auto members = requireStrings(request, response, {"code", "state", "code_verifier"})) {
            answerSignIn(state.exchange((*members)[0], (*members)[1], (*members)[2]), request, response);
        }
    });

    router.post("/api/native/poll",
                [&state](const httplib::Request& request, httplib::Response& response, const StreamQuirks&) {
                    if (const auto members = requireStrings(request, response, {"state", "code_verifier"})) {
                        answerSignIn(state.poll((*members)[0], (*members)[1]), request, response);
                    }
                });

    router.get("/api/native/me",
               [&state](const httplib::Request& request, httplib::Response& response, const StreamQuirks&) {
                   // Without a user the handler writes nothing itself, and whatever signedInUser
                   // put into the response stands.
                   if (const auto user = signedInUser(state, request, response)) {
                       sendJson(response, 200, userPayload(*user, originOf(request)));
                   }
               });

    router.post("/api/native/onboarding/complete",
                [&state](const httplib::Request& request, httplib::Response& response, const StreamQuirks&) {
                    const auto user = signedInUser(state, request, response);
                    // A reset between the two calls leaves no user to update.
                    const auto updated = user ? state.completeOnboarding(user->id) : std::nullopt;
                    if (updated) {
                        sendJson(response, 200, userPayload(*updated, originOf(request)));
                    } else if (user) {
                        // Reached only when the user was found but the update returned none. With
                        // no user at all, nothing is written here, so the response left by
                        // signedInUser is not replaced.
                        sendError(response, 401, "unauthorized", "Your session has ended. Log in again.");
                    }
                });

    router.post("/api/native/analytics/first-rewrite-completed", [&state](const httplib::Request& request,
                                                                          httplib::Response& response,
                                                                          const StreamQuirks&) {
        // The session is checked before the body, so a request that fails both checks gets the
        // session's answer and not the 400 for a missing "completionId".
        const auto user = signedInUser(state, request, response);
        if (!user) {
            return;
        }
        if (const auto members = requireStrings(request, response, {"completionId"})) {
            sendJson(response, 200, {{"isFirstRewrite", state.claimFirstRewrite(user->id, (*members)[0])}});
        }
    });

    router.post("/api/native/logout",
                [&state](const httplib::Request& request, httplib::Response& response, const StreamQuirks&) {
                    if (signedInUser(state, request, response)) {
                        // signedInUser returns the user and not the token, so the token is taken
                        // from the request again. The dereference relies on that check having
                        // passed first.
                        state.revoke(*bearerToken(request));
                        response.status = 204;
                    }
                });

    router.get("/api/native/usage",
               [&state](const httplib::Request& request, httplib::Response& response, const StreamQuirks&) {
                   if (const auto user = signedInUser(state, request, response)) {
                       // The report is built from the user's own rewrites and from the state's
                       // idea of the current time, not from a clock read in this handler.
                       sendJson(response, 200,
                                usageReport(*user, state.rewrites(user->id), state.now(), originOf(request)));
                   }
               });
}

}  // namespace tavlen::devserver
