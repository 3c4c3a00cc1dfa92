// A separate process for the persistence tests. "identity" prints the anonymous and device ids;
// "churn <fd>" adds queue records and rewrites key files until it is killed, writing the content
// of every record whose add returned to the descriptor <fd>.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "DideDor/core/storage_manager.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/file_backed_queue.h"
#include "tests/DideDor/temp_data_home.h"

using namespace didedor;

namespace {

constexpr char kProject[] = "persistence-project";

int printIdentity(DideDorStorageManager& identity) {
    const std::string line = identity.getAnonymousId() + " " + identity.getDeviceId() + "\n";
    return std::fputs(line.c_str(), stdout) >= 0 ? 0 : 1;
}

int churn(DideDorStorageManager& identity, int ackFd) {
    const auto& storage = identity.storage();
    identity.getDeviceId();
    storage->setJSON(StorageKey::optOut, true);
    DideDorFileBackedQueue queue(storage->url(StorageKey::queue));
    queue.setup();
    const std::string padding(512, 'p');
    for (long index = 0;; ++index) {
        const std::string record = "record-" + std::to_string(::getpid()) + "-" + std::to_string(index);
        if (queue.add(record)) {
            const std::string line = record + "\n";
            if (::write(ackFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
                return 1;
            }
        }
        storage->setJSON(StorageKey::distinctId, "user-" + std::to_string(index));
        storage->setJSON(StorageKey::registerProperties, {{"index", index}, {"padding", padding}});
    }
}

}  // namespace

int main(int argc, char** argv) {
    DideDorAppInfo info;
    info.identifier = didedor::testing::kTestAppIdentifier;
    setAppInfo(info);
    const DideDorConfig config(kProject);
    DideDorStorageManager identity(DideDorStorage::open(config), config);
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "identity") {
        return printIdentity(identity);
    }
    if (mode == "churn" && argc > 2) {
        return churn(identity, std::atoi(argv[2]));
    }
    std::fputs("usage: persistence_child identity | churn <fd>\n", stderr);
    return 2;
}
