// The hook through which the host inspects, edits or drops each record just before it is queued.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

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
    BeforeSendChain() : block_([](T record) { return std::optional<T>(std::move(record)); }) {}

    // Replaces whatever was installed before; an empty list lets every record pass.
    void set(std::vector<BeforeSendBlock<T>> blocks) {
        BeforeSendBlock<T> composed = [blocks = std::move(blocks)](T record) {
            return runBeforeSendBlocks(std::move(record), blocks);
        };
        std::lock_guard lock(lock_);
        block_.swap(composed);
    }

    // The block runs outside the lock, so it may capture more records or replace the chain.
    std::optional<T> run(T record) const {
        BeforeSendBlock<T> block;
        {
            std::lock_guard lock(lock_);
            block = block_;
        }
        return block(std::move(record));
    }

private:
    mutable std::mutex lock_;
    BeforeSendBlock<T> block_;
};

}  // namespace didedor
