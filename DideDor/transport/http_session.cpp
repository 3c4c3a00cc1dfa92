/*
 * Drives HTTP transfers on one thread through a libcurl multi handle. Sending puts a job into
 * `waiting` and wakes the thread; its loop turns due jobs into transfers in `running`, lets
 * libcurl work and collects what finished. A finished transfer either starts the next hop of a
 * redirect or calls its completion. `lock` guards `waiting` and `stopping`, the state that other
 * threads also touch, and is not held while completions run.
 */
#include "DideDor/transport/http_session.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "DideDor/transport/http_transfer.h"
#include "DideDor/transport/libcurl_library.h"

namespace didedor {

namespace {

using Clock = std::chrono::steady_clock;

// Longest sleep of the session's thread when nothing is due: new requests wake it at once.
constexpr std::chrono::milliseconds kIdlePoll{1000};

// Called while the engine is being built, so a missing library throws before there is a thread to
// stop.
const LibcurlFunctions& openedLibcurl() {
    const LibcurlFunctions* curl = libcurl();
    if (curl == nullptr) {
        throw std::runtime_error("the HTTP session has no libcurl: " + libcurlError());
    }
    return *curl;
}

bool isRedirectStatus(int64_t status) {
    // Other 3xx answers, such as 304, go to the completion like any final answer.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Every body the SDK posts is data its target must get (an upload's records, a flags request's
// identity), so 301 and 302 repeat the method and body as 307 and 308 do: a GET without them would
// deliver nothing, yet its answer would settle the upload. Only 303 says the request was handled
// and its answer is elsewhere.
bool redirectBecomesGet(int64_t status, const std::string& method) {
    return status == 303 && method != "HEAD";
}

}  // namespace

struct DideDorHttpSession::Engine {
    struct Job {
        DideDorHttpRequest request;
        std::string body;
        Completion completion;
        int redirects = 0;
        // The job stays in `waiting` until this time.
        Clock::time_point notBefore;
    };
    struct Running {
        std::unique_ptr<DideDorHttpTransfer> transfer;
        Completion completion;
        // Redirects followed so far for this request; each hop passes the count on, plus one.
        int redirects = 0;
    };

    Engine(const LibcurlFunctions& library, DideDorHttpHeaders headers, RedirectFilter filter,
           DideDorSilenceClock clock)
        : curl(library),
          sessionHeaders(std::move(headers)),
          redirectFilter(std::move(filter)),
          silenceClock(std::move(clock)),
          multi(curl.multi_init()) {}
    ~Engine() { curl.multi_cleanup(multi); }

    void add(Job job) {
        {
            std::lock_guard guard(lock);
            waiting.push_back(std::move(job));
        }
        // Ends the thread's multi_poll, which could otherwise sleep up to kIdlePoll before it saw
        // the job.
        curl.multi_wakeup(multi);
    }

    void stop() {
        {
            std::lock_guard guard(lock);
            stopping = true;
        }
        curl.multi_wakeup(multi);
    }

    // The jobs due now; nothing once stopping (then `stop` is true).
    std::vector<Job> takeDue(bool& stop, std::chrono::milliseconds& wait) {
        std::lock_guard guard(lock);
        stop = stopping;
        const auto now = Clock::now();
        wait = kIdlePoll;
        std::vector<Job> due;
        for (auto job = waiting.begin(); job != waiting.end();) {
            if (job->notBefore <= now) {
                due.push_back(std::move(*job));
                job = waiting.erase(job);
            } else {
                // Rounded up: with 0.4 ms left the wait is 1 ms, where rounding down would give 0
                // and make the loop spin until the job is due. A job due in 5 s leaves the wait at
                // the 1000 ms of kIdlePoll.
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(job->notBefore - now));
                ++job;
            }
        }
        return due;
    }

    void start(Job job) {
        auto transfer = std::make_unique<DideDorHttpTransfer>(
            curl, std::move(job.request), std::move(job.body), sessionHeaders, silenceClock);
        // Fetched before `transfer` is moved away. The handle is also the key by which
        // collectFinished finds the entry.
        CURL* handle = transfer->handle();
        curl.multi_add_handle(multi, handle);
        running.emplace(handle, Running{std::move(transfer), std::move(job.completion), job.redirects});
    }

    void finish(Running done, CURLcode result) {
        const std::optional<DideDorHttpResponse> response = done.transfer->response(result);
        if (response && isRedirectStatus(response->statusCode)) {
            // Without a target the redirect answer itself goes to the completion.
            if (const auto target = done.transfer->redirectTarget()) {
                follow(std::move(done), response->statusCode, *target);
                return;
            }
        }
        done.completion(response, errorOf(done, result));
    }

    // A redirect to an address that cannot be fetched (another scheme, a malformed address) is
    // the service's answer gone wrong, not a request that can never be formed: worth another try.
    static std::optional<DideDorApiError> errorOf(const Running& done, CURLcode result) {
        std::optional<DideDorApiError> error = done.transfer->error(result);
        // A first request with a malformed address has 0 redirects and so keeps its permanent
        // error.
        if (error && error->isPermanent() && done.redirects > 0) {
            return DideDorApiError::transport(
                DideDorUrlErrorCode::badServerResponse,
                "redirected to an address that cannot be fetched: " + error->description);
        }
        return error;
    }

    void follow(Running done, int64_t status, const std::string& target) {
        // With a limit of 16, hops 1 to 16 are sent; if the 16th is answered by yet another
        // redirect, the request fails here.
        if (done.redirects >= kMaxRedirects) {
            done.completion(std::nullopt,
                            DideDorApiError::transport(DideDorUrlErrorCode::httpTooManyRedirects,
                                                       "too many HTTP redirects"));
            return;
        }
        // This request lacks the session's headers, which the transfer merges into a copy. The
        // filter therefore does not see them, and the next transfer adds them again.
        DideDorHttpRequest next = done.transfer->currentRequest();
        std::string body = done.transfer->body();
        next.url = target;
        if (redirectBecomesGet(status, next.method)) {
            next.method = "GET";
            body.clear();
            // The header described the body that was just dropped.
            removeHeader(next.headers, "Content-Encoding");
        }
        if (redirectFilter) {
            // Runs after address, method and headers are settled, so the filter judges the request
            // by its new host.
            next = redirectFilter(std::move(next));
        }
        start(Job{std::move(next), std::move(body), std::move(done.completion), done.redirects + 1,
                  Clock::now()});
    }

    void collectFinished() {
        int queued = 0;
        while (CURLMsg* message = curl.multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            CURL* handle = message->easy_handle;
            // Copied first, because the message does not survive the removal of its handle.
            const CURLcode result = message->data.result;
            curl.multi_remove_handle(multi, handle);
            auto entry = running.find(handle);
            // Taken out of the map before finish runs: a redirect adds a new entry, and a
            // completion may destroy the session, whose cancelEverything would otherwise complete
            // this transfer a second time.
            Running done = std::move(entry->second);
            running.erase(entry);
            finish(std::move(done), result);
        }
    }

    void cancelEverything() {
        std::vector<Job> left;
        {
            std::lock_guard guard(lock);
            // Swapped out under the lock, so the completions below run without it; one that calls
            // send would otherwise block on its own thread.
            left.swap(waiting);
        }
        const auto cancelled = DideDorApiError::transport(DideDorUrlErrorCode::cancelled, "cancelled");
        for (auto& [handle, transfer] : running) {
            // A handle has to leave the multi handle before clear() destroys its transfer.
            curl.multi_remove_handle(multi, handle);
            transfer.completion(std::nullopt, cancelled);
        }
        running.clear();
        for (Job& job : left) {
            job.completion(std::nullopt, cancelled);
        }
    }

    void run() {
        for (;;) {
            bool stop = false;
            std::chrono::milliseconds wait{};
            std::vector<Job> due = takeDue(stop, wait);
            if (stop) {
                break;
            }
            for (Job& job : due) {
                start(std::move(job));
            }
            int active = 0;
            curl.multi_perform(multi, &active);
            collectFinished();
            // `wait` is only the upper limit: socket activity or a wakeup returns earlier.
            curl.multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        }
        // If the destructor already ran on this thread, this second call finds both containers
        // empty.
        cancelEverything();
    }

    const LibcurlFunctions& curl;
    const DideDorHttpHeaders sessionHeaders;
    const RedirectFilter redirectFilter;
    const DideDorSilenceClock silenceClock;
    // Created through `curl`, which must therefore stay declared above it.
    CURLM* const multi;
    std::mutex lock;
    std::vector<Job> waiting;
    bool stopping = false;
    // Touched by the session's thread only.
    std::map<CURL*, Running> running;
    std::thread thread;
};

DideDorHttpSession::DideDorHttpSession(DideDorHttpHeaders additionalHeaders, RedirectFilter redirectFilter,
                                       DideDorSilenceClock silenceClock)
    : additionalHeaders_(std::move(additionalHeaders)), redirectFilter_(std::move(redirectFilter)) {
    // The engine gets copies of the headers and the filter, so its thread never reaches into the
    // session object.
    engine_ = std::make_shared<Engine>(openedLibcurl(), additionalHeaders_, redirectFilter_,
                                       std::move(silenceClock));
    // The thread shares ownership of the engine, which keeps it alive until run returns, even when
    // the session is gone and the thread detached.
    engine_->thread = std::thread([engine = engine_] { engine->run(); });
}

DideDorHttpSession::~DideDorHttpSession() {
    engine_->stop();
    // A completion may drop the last owner of the session; its own thread cannot wait for itself,
    // so it ends the other transfers now, while whatever their completions reach still exists.
    if (engine_->thread.get_id() == std::this_thread::get_id()) {
        engine_->cancelEverything();
        engine_->thread.detach();
    } else {
        engine_->thread.join();
    }
}

void DideDorHttpSession::send(DideDorHttpRequest request, std::string body, Completion completion,
                              std::chrono::milliseconds delay) {
    // The due time is fixed here, so time spent in the queue counts towards the delay.
    engine_->add({std::move(request), std::move(body), std::move(completion), 0, Clock::now() + delay});
}

}  // namespace didedor
