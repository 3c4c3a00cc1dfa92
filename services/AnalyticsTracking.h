// How stores record product analytics. AnalyticsService implements it on top of the analytics SDK;
// tests hand the stores a recording double. Event names and properties pass the service's
// privacy filter, so no rewrite text or e-mail address may ever be put into them.
#pragma once

#include <QString>
#include <QVariantMap>

namespace tavlen {

class AnalyticsTracking {
public:
    virtual ~AnalyticsTracking() = default;

    virtual void capture(const QString& event, const QVariantMap& properties = {}) = 0;
    // Makes the signed-in user's internal id the analytics identity.
    virtual void identify(const QString& userId) = 0;
    // Forgets the identified user.
    virtual void reset() = 0;
    // Forgets the identified user, if the analytics identity holds one: no session is kept, so
    // none may go on in the events. An anonymous identity is left as it is, so that somebody who
    // never signs in stays one person.
    virtual void forgetUserIfAny() = 0;
};

}  // namespace tavlen
