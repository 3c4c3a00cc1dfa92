// The service's browser pages: /login and /signup, which approve the sign-in at once and send the
// browser back to the app's callback URL, and the plain information pages.
#include <array>
#include <cctype>
#include <cstdio>
#include <utility>

#include "devserver/router.h"
#include "devserver/wire.h"

namespace tavlen::devserver {
namespace {

// signIn appends "?code=" straight to this text, so it must not contain a query of its own.
constexpr const char* callbackUrl = "vivurevavo://auth/callback";

// Keeps the unreserved URL characters and escapes every other byte, so a space becomes %20 and a
// two-byte UTF-8 é becomes %C3%A9. The unsigned value keeps isalnum defined and stops bytes above
// 127 from printing as negative numbers.
std::string percentEncoded(const std::string& text) {
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += c;
        } else {
            // Four characters hold the percent sign, two hex digits and the terminating zero.
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            encoded += escape;
        }
    }
    return encoded;
}

// Only the title is escaped here. bodyHtml goes in as markup, so the caller must escape any text
// it places there.
std::string page(const std::string& title, const std::string& bodyHtml) {
    return "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>" + markupEscaped(title) +
           " - Tavlen Text</title></head><body><h1>" + markupEscaped(title) + "</h1>" + bodyHtml +
           "</body></html>\n";
}

void signIn(ServiceState& state, const httplib::Request& request, httplib::Response& response) {
    const std::string signInState = request.get_param_value("state");
    const std::string challenge = request.get_param_value("code_challenge");
    // get_param_value gives an empty text for a missing parameter, so one test covers both missing
    // and empty values.
    if (signInState.empty() || challenge.empty()) {
        response.status = 400;
        response.set_content(page("Sign-in link incomplete", "<p>Start again from Tavlen Text.</p>"),
                             "text/html");
        return;
    }
    const std::string code = state.approveSignIn(signInState, challenge);
    const std::string target =
        std::string(callbackUrl) + "?code=" + percentEncoded(code) + "&state=" + percentEncoded(signInState);
    response.status = 302;
    response.set_header("Location", target);
    // The page repeats the target as a link for a browser that does not follow the redirect.
    // Inside the attribute, the & between code and state has to become &amp;.
    response.set_content(
        page("Signed in", "<p><a href=\"" + markupEscaped(target) + "\">Return to Tavlen Text</a></p>"),
        "text/html");
}

}  // namespace

void addSignInPages(Router& router, ServiceContext context) {
    for (const char* path : {"/login", "/signup"}) {
        // The handler refers to the ServiceState itself and not to the by-value context, which
        // ends with this call. The ServiceState must therefore outlive the router.
        router.get(path,
                   [&state = context.state](const httplib::Request& request, httplib::Response& response,
                                            const StreamQuirks&) { signIn(state, request, response); });
    }
    static const std::array<std::pair<const char*, const char*>, 5> pages = {{
        {"/privacy", "Privacy Policy"},
        {"/terms", "Terms of Service"},
        {"/support", "Support"},
        {"/upgrade", "Upgrade your plan"},
        {"/billing", "Manage your subscription"},
    }};
    for (const auto& [path, title] : pages) {
        // Each handler owns its title as a std::string, so it does not depend on the loop's
        // variables.
        router.get(path, [title = std::string(title)](const httplib::Request&, httplib::Response& response,
                                                      const StreamQuirks&) {
            response.set_content(page(title, "<p>This is the local service double of Tavlen Text.</p>"),
                                 "text/html");
        });
    }
}

}  // namespace tavlen::devserver
