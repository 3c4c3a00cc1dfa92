// Observer lists whose subscriptions last exactly as long as their tokens. Handlers always run
// outside the list's lock, so a handler may subscribe, drop a token or publish again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace didedor {

// Runs its release action once, when the last reference goes away.
class RegistrationToken {
public:
    explicit RegistrationToken(std::function<void()> onDealloc) : onDealloc_(std::move(onDealloc)) {}
    ~RegistrationToken() {
        if (onDealloc_) {
            onDealloc_();
        }
    }
    RegistrationToken(const RegistrationToken&) = delete;
    RegistrationToken& operator=(const RegistrationToken&) = delete;

private:
    std::function<void()> onDealloc_;
};

// The payload of lists that only announce that something happened.
struct DideDorNoPayload {};

template <typename T>
class DideDorMulticastCallback {
public:
    using Handler = std::function<void(T)>;
    using CountHandler = std::function<void(size_t)>;

    DideDorMulticastCallback() : state_(std::make_shared<State>()) {}
    DideDorMulticastCallback(const DideDorMulticastCallback&) = delete;
    DideDorMulticastCallback& operator=(const DideDorMulticastCallback&) = delete;

    // Told the new number of subscribers after each subscribe and each release.
    void setOnSubscriberCountChanged(CountHandler handler) {
        std::lock_guard lock(state_->lock);
        state_->onSubscriberCountChanged = std::move(handler);
    }

    [[nodiscard]] std::shared_ptr<RegistrationToken> subscribe(Handler handler) {
        uint64_t id = 0;
        size_t count = 0;
        CountHandler onCount;
        {
            std::lock_guard lock(state_->lock);
            id = ++state_->lastId;
            state_->callbacks.emplace(id, std::move(handler));
            count = state_->callbacks.size();
            onCount = state_->onSubscriberCountChanged;
        }
        if (onCount) {
            onCount(count);
        }
        std::weak_ptr<State> weakState = state_;
        return std::make_shared<RegistrationToken>([weakState, id] { unsubscribe(weakState, id); });
    }

    // Whether any handler is subscribed; one may subscribe or let go right after.
    bool hasSubscribers() const {
        std::lock_guard lock(state_->lock);
        return !state_->callbacks.empty();
    }

    // Calls the handlers subscribed when the call began, on the calling thread; a list without
    // handlers copies nothing.
    void invoke(const T& value) const {
        std::vector<Handler> handlers;
        {
            std::lock_guard lock(state_->lock);
            handlers.reserve(state_->callbacks.size());
            for (const auto& entry : state_->callbacks) {
                handlers.push_back(entry.second);
            }
        }
        for (const Handler& handler : handlers) {
            handler(value);
        }
    }

private:
    struct State {
        std::mutex lock;
        std::map<uint64_t, Handler> callbacks;
        uint64_t lastId = 0;
        CountHandler onSubscriberCountChanged;
    };

    static void unsubscribe(const std::weak_ptr<State>& weakState, uint64_t id) {
        const auto state = weakState.lock();
        if (!state) {
            return;
        }
        size_t count = 0;
        CountHandler onCount;
        Handler removed;
        {
            std::lock_guard lock(state->lock);
            const auto entry = state->callbacks.find(id);
            if (entry != state->callbacks.end()) {
                removed = std::move(entry->second);
                state->callbacks.erase(entry);
            }
            count = state->callbacks.size();
            onCount = state->onSubscriberCountChanged;
        }
        // The handler's captures are destroyed here, outside the lock.
        removed = nullptr;
        if (onCount) {
            onCount(count);
        }
    }

    std::shared_ptr<State> state_;
};

}  // namespace didedor
