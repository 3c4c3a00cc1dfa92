#pragma once

#include <cstddef>
#include <cstdint>

// A fixed table of entries keyed by program counter, for what crash-time code works out once per
// PC and uses again. Two-way set-associative: the PCs of one stack often share a set, and a set
// that holds two keeps both; a third replaces the one used less recently. Holds no resources, so
// it may live in memory made ahead of a crash. Async-signal-safe; one user at a time.

namespace klcrash::async {

template <typename Entry, size_t SetCount>
class pc_table {
public:
    static constexpr size_t capacity = 2 * SetCount;

    void clear() {
        for (set& each : sets_) {
            each.ways[0].filled = false;
            each.ways[1].filled = false;
            each.recent = 0;
        }
    }

    /// The entry kept for pc, or null.
    Entry* find(uint64_t pc) {
        set& home = set_of(pc);
        for (uint8_t way = 0; way < 2; ++way) {
            if (home.ways[way].filled && home.ways[way].pc == pc) {
                home.recent = way;
                return &home.ways[way].entry;
            }
        }
        return nullptr;
    }

    /// The entry to fill for pc: its own when kept, else an empty one or the one its set used
    /// less recently.
    Entry& claim(uint64_t pc) {
        set& home = set_of(pc);
        uint8_t way = home.ways[0].filled ? (home.ways[1].filled ? 1 - home.recent : 1) : 0;
        for (uint8_t each = 0; each < 2; ++each) {
            if (home.ways[each].filled && home.ways[each].pc == pc) {
                way = each;
            }
        }
        home.ways[way].filled = true;
        home.ways[way].pc = pc;
        home.recent = way;
        return home.ways[way].entry;
    }

private:
    struct slot {
        bool filled;
        uint64_t pc;
        Entry entry;
    };
    struct set {
        slot ways[2];
        uint8_t recent;
    };

    set& set_of(uint64_t pc) {
        // The PCs of one function differ in their low bits, those of different libraries in high ones.
        return sets_[(pc ^ (pc >> 7) ^ (pc >> 17)) % SetCount];
    }

    set sets_[SetCount];
};

}  // namespace klcrash::async
