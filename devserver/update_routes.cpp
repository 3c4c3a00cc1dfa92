// The update feed and its packages: GET /updates/appcast.xml and GET /updates/<file name>.
#include "devserver/router.h"
#include "devserver/wire.h"

namespace tavlen::devserver {

// The handlers keep a reference to releases, so the shelf must outlive the router. The feed is
// built anew for each request, with links based on the port that request came in on.
void addUpdateRoutes(Router& router, ReleaseShelf& releases) {
    router.get("/updates/appcast.xml", [&releases](const httplib::Request& request,
                                                   httplib::Response& response, const StreamQuirks&) {
        response.status = 200;
        response.set_content(appcastXml(releases.releases(), originOf(request)), "application/rss+xml");
    });

    // The group matches a single path segment, so a name containing a slash does not fit.
    // appcast.xml would fit as well; its own route is registered first.
    router.get(R"(/updates/([^/]+))", [&releases](const httplib::Request& request,
                                                  httplib::Response& response, const StreamQuirks&) {
        const std::optional<Release> release = releases.byFileName(request.matches[1].str());
        if (!release) {
            sendError(response, 404, "not_found", "No such package: " + request.matches[1].str() + ".");
            return;
        }
        response.status = 200;
        response.set_content(release->package, "application/vnd.debian.binary-package");
    });
}

}  // namespace tavlen::devserver
