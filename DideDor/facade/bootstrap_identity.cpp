// Set-up's use of an identified bootstrap id. On a first launch the storage manager has already
// made it the identity; on later launches it may name the stored user, a new user, or a user other
// than the one already identified, who is kept until the host calls reset().
#include "DideDor/core/utilities.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/platform/debug_log.h"

namespace didedor {

void DideDorSDK::applyBootstrapIdentity(const Components& components) {
    const std::optional<DideDorBootstrapConfig>& bootstrap = components.config->bootstrap;
    // An id the storage cannot keep was refused by the storage manager, which said so.
    if (!bootstrap || !bootstrap->isIdentifiedId || !bootstrap->distinctId ||
        isBlank(*bootstrap->distinctId) ||
        !components.storage->canStore(StorageKey::distinctId, *bootstrap->distinctId)) {
        return;
    }
    const std::string& distinctId = *bootstrap->distinctId;
    DideDorStorageManager& identity = *components.storageManager;
    {
        std::lock_guard lock(identityLock_);
        // Without the stored identity, the user it holds could not be told from an anonymous one.
        if (!identity.storedIdentityReadable()) {
            debugLog("The stored identity cannot be read; the bootstrap identity is not applied.");
            return;
        }
        const DideDorIdentity current = identity.identity();
        if (current.distinctId == distinctId) {
            if (!current.isIdentified) {
                identity.setIdentified(true);
            }
            return;
        }
        if (current.isIdentified) {
            debugLog(
                "Bootstrap distinctId differs from an already-identified user. The existing identity is "
                "preserved. Call reset() before reinitializing to switch users.");
            return;
        }
    }
    if (!optOut_) {
        identify(distinctId);
        return;
    }
    debugLog("DideDor is in OptOut state.");
    if (components.config->personProfiles == DideDorPersonProfiles::never) {
        return;
    }
    // Opted out, the user is still known: later events after opting in belong to them, but no
    // "$identify" tells the service about it.
    std::lock_guard lock(identityLock_);
    identity.setIdentifiedUser(distinctId, std::nullopt);
}

}  // namespace didedor
