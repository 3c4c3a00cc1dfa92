#include "DideDor/facade/project_tokens.h"

#include <mutex>
#include <set>

namespace didedor {
namespace {

// Its own lock: instances set up and close on different threads, each under its own set-up lock.
struct ProjectTokens {
    std::mutex lock;
    std::set<std::string> tokens;
};

ProjectTokens& projectTokens() {
    static ProjectTokens tokens;
    return tokens;
}

}  // namespace

bool claimProjectToken(const std::string& token) {
    ProjectTokens& shared = projectTokens();
    std::lock_guard lock(shared.lock);
    return shared.tokens.insert(token).second;
}

void releaseProjectToken(const std::string& token) {
    ProjectTokens& shared = projectTokens();
    std::lock_guard lock(shared.lock);
    shared.tokens.erase(token);
}

}  // namespace didedor
