// The hook through which the host inspects, edits or drops each record just before it is queued.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DideDor/platform/debug_log.h"

namespace didedor {

template <typename T>
using BeforeSendBlock = std::function<std::optional<T>(T)>;

// Runs the blocks in order, each on the previous result; the first that returns nothing ends the
// run and drops the record.
template <typename T>
std::optional<T> runBeforeSendBlocks(T record, const std::vector<BeforeSendBlock<T>>& blocks) {
    std::optional<T> current(std::move(record));
    for (const auto& block : blocks) {
        if (!current) {
            break;
        }
        current = block(std::move(*current));
    }
    return current;
}

template <typename T>
class BeforeSendChain {
public:
    BeforeSendChain()
        : block_(std::make_shared<const BeforeSendBlock<T>>(
              [](T record) { return std::optional<T>(std::move(record)); })) {}

    // Replaces whatever was installed before; an empty list lets every record pass.
    void set(std::vector<BeforeSendBlock<T>> blocks) {
        const bool passesEverything = blocks.empty();
        std::shared_ptr<const BeforeSendBlock<T>> composed =
            std::make_shared<const BeforeSendBlock<T>>([blocks = std::move(blocks)](T record) {
                return runBeforeSendBlocks(std::move(record), blocks);
            });
        std::lock_guard lock(lock_);
        block_.swap(composed);
        passesEverything_ = passesEverything;
    }

    // True while no block is installed: a run gives back the record untouched.
    bool passesEverything() const {
        std::lock_guard lock(lock_);
        return passesEverything_;
    }

    // The block runs outside the lock, so it may capture more records or replace the chain. A
    // block that throws drops the record: the host's mistake must not escape into the SDK call
    // that captured it and leave that call half done.
    std::optional<T> run(T record) const {
        std::shared_ptr<const BeforeSendBlock<T>> block;
        {
            std::lock_guard lock(lock_);
            block = block_;
        }
        try {
            return (*block)(std::move(record));
        } catch (const std::exception& error) {
            debugLog(std::string("A before-send block threw, the record is dropped: ") + error.what());
        } catch (...) {
            debugLog("A before-send block threw, the record is dropped");
        }
        return std::nullopt;
    }

private:
    mutable std::mutex lock_;
    // Shared, never edited: a run copies the pointer, not the steps, under the lock.
    std::shared_ptr<const BeforeSendBlock<T>> block_;
    bool passesEverything_ = true;
};

}  // namespace didedor
