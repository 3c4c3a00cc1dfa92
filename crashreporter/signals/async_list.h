#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace klcrash::signals {

// A list that signal handlers walk without locking while normal code changes it. Writers
// serialise on a mutex and may allocate; readers announce themselves through a reader count
// and follow atomic `next` links only. A node is filled and then linked by a release store, so
// a reader never sees it half-built; an unlinked node keeps its `next`, so a reader standing on it walks
// on, and it is parked instead of freed while any reader is active. Parked nodes are released
// or reused only by a writer that finds no reader. Nodes live until the process ends or a
// writer releases them.
template <typename T>
class AsyncList {
public:
    struct Node {
        T value;
        Node* prev;
        std::atomic<Node*> next;
        Node* parked_next;
    };

    AsyncList() = default;
    AsyncList(const AsyncList&) = delete;
    AsyncList& operator=(const AsyncList&) = delete;

    void append(const T& value) {
        std::lock_guard<std::mutex> guard(lock_);
        Node* node = takeNode(value);
        node->prev = tail_;
        if (tail_ != nullptr)
            tail_->next.store(node, std::memory_order_release);
        else
            head_.store(node, std::memory_order_release);
        tail_ = node;
    }

    void prepend(const T& value) {
        std::lock_guard<std::mutex> guard(lock_);
        Node* node = takeNode(value);
        Node* first = head_.load(std::memory_order_relaxed);
        node->next.store(first, std::memory_order_relaxed);
        if (first != nullptr)
            first->prev = node;
        else
            tail_ = node;
        head_.store(node, std::memory_order_release);
    }

    /// Unlinks every node whose value matches.
    template <typename Match>
    void removeIf(Match match) {
        std::lock_guard<std::mutex> guard(lock_);
        for (Node* node = head_.load(std::memory_order_relaxed); node != nullptr;) {
            Node* following = node->next.load(std::memory_order_relaxed);
            if (match(node->value))
                unlink(node);
            node = following;
        }
    }

    /// Marks a walk; nodes reached during it stay valid until it ends. Async-signal-safe.
    class Reading {
    public:
        explicit Reading(const AsyncList& list) : list_(list) {
            list_.readers_.fetch_add(1, std::memory_order_acq_rel);
        }
        ~Reading() { list_.readers_.fetch_sub(1, std::memory_order_acq_rel); }
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

    private:
        const AsyncList& list_;
    };

    /// First node, or null. Call while reading.
    const Node* first() const { return head_.load(std::memory_order_acquire); }
    static const Node* next(const Node* node) { return node->next.load(std::memory_order_acquire); }

private:
    Node* takeNode(const T& value) {
        Node* node = nullptr;
        if (parked_ != nullptr && readers_.load(std::memory_order_acquire) == 0) {
            node = parked_;
            parked_ = node->parked_next;
        } else {
            node = new Node;
        }
        node->value = value;
        node->prev = nullptr;
        node->next.store(nullptr, std::memory_order_relaxed);
        node->parked_next = nullptr;
        return node;
    }

    void unlink(Node* node) {
        Node* following = node->next.load(std::memory_order_relaxed);
        if (node->prev != nullptr)
            node->prev->next.store(following, std::memory_order_release);
        else
            head_.store(following, std::memory_order_release);
        if (following != nullptr)
            following->prev = node->prev;
        else
            tail_ = node->prev;
        if (readers_.load(std::memory_order_acquire) > 0) {
            node->parked_next = parked_;
            parked_ = node;
        } else {
            delete node;
        }
    }

    std::mutex lock_;
    std::atomic<Node*> head_{nullptr};
    Node* tail_ = nullptr;
    mutable std::atomic<int32_t> readers_{0};
    Node* parked_ = nullptr;
};

}  // namespace klcrash::signals
