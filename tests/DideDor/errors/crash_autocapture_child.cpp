// A program with crash autocapture on, for the crash autocapture tests. It writes lines to its
// standard output as it goes.
//   crash_autocapture_child MODE HOST [IGNORED_TYPE]
// segv, abort, uncaught: identifies "u1", records two exception steps, prints "session <id>" and
//   crashes that way.
// traced-segv: the same, under its parent as tracer.
// uninstalled-segv: the same, after uninstalling the integrations again.
// send: prints "captured <event>" for every event that set-up's crash processing captured, then
//   "uploaded" once the host answered their upload, or "nothing to send". IGNORED_TYPE, when
//   given, is the only exception type the configuration ignores.
// send-together: prints "ready", waits for the end of its standard input, then does as send: copies
//   given one pipe as their input start set-up together when it closes.
#include <sys/ptrace.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

#include "DideDor/core/storage.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/platform/app_info.h"
#include "DideDor/transport/api.h"
#include "DideDor/transport/config.h"
#include "tests/DideDor/errors/crash_autocapture_child.h"

using namespace didedor;

extern "C" {

// Through a volatile pointer: a write through a constant null is undefined, and the optimiser
// drops it together with every path that leads to it.
__attribute__((noinline)) void crash_autocapture_null_dereference() {
    volatile int* volatile target = nullptr;
    *target = 1;
}

__attribute__((noinline)) void crash_autocapture_abort() {
    std::abort();
}

__attribute__((noinline)) void crash_autocapture_throw() {
    throw std::runtime_error("the child went wrong");
}
}

namespace {

void printLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The SDK's client, telling the child when the host has answered an upload.
class AnsweredApi : public DideDorApi {
public:
    using DideDorApi::DideDorApi;

    void batch(const std::vector<DideDorEvent>& events, UploadCompletion completion) override {
        DideDorApi::batch(events, [this, completion = std::move(completion)](DideDorUploadInfo info) {
            completion(info);
            std::lock_guard lock(mutex_);
            answered_ = true;
            changed_.notify_all();
        });
    }

    bool waitForAnswer() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return answered_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool answered_ = false;
};

std::shared_ptr<DideDorConfig> makeConfig(const std::string& host, const char* ignoredType) {
    auto config = std::make_shared<DideDorConfig>(crash_autocapture::kProjectToken, host);
    config->debug = true;
    config->disableReachabilityForTesting = true;
    config->disableQueueTimerForTesting = true;
    config->errorTrackingConfig->autoCapture = true;
    if (ignoredType != nullptr) {
        config->errorTrackingConfig->ignoredExceptionTypes = {ignoredType};
    }
    // The remote configuration a previous run fetched, which allows exception autocapture.
    DideDorStorage::open(*config)->setJSON(StorageKey::remoteConfig, crash_autocapture::remoteConfig());
    return config;
}

[[noreturn]] void crash(const std::string& mode) {
    if (mode == "abort") {
        crash_autocapture_abort();
    } else if (mode == "uncaught") {
        crash_autocapture_throw();
    }
    crash_autocapture_null_dereference();
    std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: crash_autocapture_child MODE HOST [IGNORED_TYPE]\n", stderr);
        return 2;
    }
    std::string mode = argv[1];
    if (mode == "send-together") {
        printLine("ready");
        while (std::fgetc(stdin) != EOF) {
        }
        mode = "send";
    }
    if (mode == "traced-segv" && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
        std::perror("ptrace");
        return 2;
    }
    DideDorAppInfo app;
    app.identifier = crash_autocapture::kAppIdentifier;
    app.shortVersion = "2.1.0";
    app.build = "210";
    setAppInfo(app);

    const auto config = makeConfig(argv[2], argc > 3 ? argv[3] : nullptr);
    std::shared_ptr<AnsweredApi> api;
    const auto sdk = std::make_shared<DideDorSDK>();
    std::atomic<int> captured{0};
    const auto captureToken = sdk->onEventCaptured.subscribe([&captured](const DideDorEvent& event) {
        ++captured;
        printLine("captured " + event.event);
    });
    sdk->setup(config, [&api](std::shared_ptr<DideDorConfig> made) {
        api = std::make_shared<AnsweredApi>(std::move(made));
        return api;
    });

    if (mode == "send") {
        if (captured == 0) {
            printLine("nothing to send");
            return 0;
        }
        sdk->flush();
        printLine(api->waitForAnswer() ? "uploaded" : "no answer");
        return 0;
    }
    if (mode == "uninstalled-segv") {
        sdk->uninstallIntegrations();
    }
    sdk->identify("u1");
    sdk->addExceptionStep("opened settings", {{"screen", "settings"}});
    sdk->addExceptionStep("pressed save");
    printLine("session " + sdk->getSessionId().value_or(""));
    crash(mode);
}
