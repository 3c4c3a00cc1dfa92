#pragma once

#include "crashreporter/memory/mobject.h"
#include "crashreporter/memory/read_cache.h"
#include "crashreporter/thread/thread_state.h"
#include "crashreporter/unwind/dwarf_cfi.h"

#include <cstdint>

// The rules a CFA program builds: how to compute the canonical frame address (CFA) and where
// each register of the caller is. Fixed capacity instead of allocation: 100 register entries
// shared by 6 levels of remembered state, 14 hash buckets per level. T and S are the image's
// unsigned and signed address types. Lives on the crash thread's stack; async-signal-safe.

enum klcrash_dwarf_cfa_reg_rule_t : uint32_t {
    KLCRASH_DWARF_CFA_REG_RULE_OFFSET = 0,          // saved at CFA + N
    KLCRASH_DWARF_CFA_REG_RULE_VAL_OFFSET = 1,      // is CFA + N
    KLCRASH_DWARF_CFA_REG_RULE_REGISTER = 2,        // in register R
    KLCRASH_DWARF_CFA_REG_RULE_EXPRESSION = 3,      // saved at the address an expression computes
    KLCRASH_DWARF_CFA_REG_RULE_VAL_EXPRESSION = 4,  // is what an expression computes
    KLCRASH_DWARF_CFA_REG_RULE_SAME_VALUE = 5,
};

enum klcrash_dwarf_cfa_rule_type : uint32_t {
    KLCRASH_DWARF_CFA_RULE_UNDEFINED = 0,
    KLCRASH_DWARF_CFA_RULE_EXPRESSION = 1,
    KLCRASH_DWARF_CFA_RULE_REGISTER = 2,         // register + unsigned offset
    KLCRASH_DWARF_CFA_RULE_REGISTER_SIGNED = 3,  // register + signed offset
};

namespace klcrash::async {

template <typename T>
class gnu_ehptr_reader;

template <typename T, typename S>
struct dwarf_cfa_rule {
    klcrash_dwarf_cfa_rule_type type;
    uint32_t reg;
    T offset;                     // register rules; read as S for the signed type
    uint64_t expression_address;  // expression rules: task address of the bytes
    uint64_t expression_length;
};

/// The rules at one PC, taken out of the state that computed them together with what the CIE
/// adds, so that they can be kept and applied again without running the program.
template <typename T, typename S>
struct dwarf_cfa_row {
    // A rule for every register of the largest thread state and the return-address column: a
    // row with more names a column no thread state has, which could not be applied anyway.
    static constexpr uint32_t capacity = klcrash_async_thread_state_max_regs + 1;

    struct register_rule {
        uint32_t regnum;
        klcrash_dwarf_cfa_reg_rule_t rule;
        T value;
    };

    dwarf_cfa_rule<T, S> cfa;
    uint64_t return_address_register;
    bool signal_frame;  // the caller was interrupted, so its PC is exact
    uint32_t count;
    register_rule registers[capacity];
};

/// The caller's registers by the row applied to thread_state (see dwarf_apply.cpp); saved
/// registers are read through `stack` when it is not null.
template <typename T, typename S>
klcrash_error_t dwarf_cfa_row_apply(klcrash_async_task_t task, klcrash_async_read_cache* stack,
                                    const dwarf_cfa_row<T, S>& row,
                                    const klcrash_async_thread_state* thread_state,
                                    const klcrash_async_byteorder* byteorder,
                                    klcrash_async_thread_state* new_thread_state);

template <typename T, typename S>
class dwarf_cfa_state {
public:
    static constexpr uint8_t max_entries = 100;
    static constexpr uint8_t bucket_count = 14;
    static constexpr uint8_t max_depth = 6;
    static constexpr uint8_t empty = 0xFF;

    dwarf_cfa_state();

    bool set_register(uint32_t regnum, klcrash_dwarf_cfa_reg_rule_t rule, T value);
    bool get_register_rule(uint32_t regnum, klcrash_dwarf_cfa_reg_rule_t* rule, T* value) const;
    void remove_register(uint32_t regnum);
    uint8_t get_register_count() const { return levels_[depth_].count; }

    void set_cfa_register(uint32_t regnum, T offset);
    void set_cfa_register_signed(uint32_t regnum, S offset);
    void set_cfa_expression(uint64_t address, uint64_t length);
    dwarf_cfa_rule<T, S> get_cfa_rule() const { return levels_[depth_].cfa; }

    /// Remembers the current rules; false at the deepest level or when the pool runs out.
    bool push_state();
    /// Returns to the remembered rules; false when nothing is remembered.
    bool pop_state();

    /// Runs the call-frame instructions at address + offset (length bytes, inside object) for the
    /// code from initial_pc up to pc (0: all of them). `pointers` decodes DW_CFA_set_loc; null
    /// means absolute pointers.
    klcrash_error_t eval_program(const klcrash_async_mobject* object, T pc, T initial_pc,
                                 const klcrash_async_dwarf_cie_info* cie, const gnu_ehptr_reader<T>* pointers,
                                 const klcrash_async_byteorder* byteorder, int32_t cpu_type, uint64_t address,
                                 uint64_t offset, uint64_t length);

    /// The current rules with the CIE's return-address column and signal-frame mark; false when
    /// they do not fit a row.
    bool current_row(const klcrash_async_dwarf_cie_info* cie, dwarf_cfa_row<T, S>* row) const;

    /// Copies the current level's register rules into `into` (whose current level is replaced).
    bool copy_registers_to(dwarf_cfa_state* into) const;

private:
    template <typename, typename>
    friend class dwarf_cfa_state_iterator;

    struct entry {
        T value;
        uint32_t regnum;
        klcrash_dwarf_cfa_reg_rule_t rule;
        uint8_t next;
    };
    struct level {
        dwarf_cfa_rule<T, S> cfa;
        uint8_t count;
        uint8_t buckets[bucket_count];
    };

    bool set_register_at(uint8_t depth, uint32_t regnum, klcrash_dwarf_cfa_reg_rule_t rule, T value);
    uint8_t take_entry();
    void release_level(uint8_t depth);

    level levels_[max_depth];
    uint8_t depth_ = 0;
    uint8_t free_list_ = 0;
    entry entries_[max_entries];
};

/// The current level's registers, bucket by bucket and each bucket's chain in order.
template <typename T, typename S>
class dwarf_cfa_state_iterator {
public:
    explicit dwarf_cfa_state_iterator(const dwarf_cfa_state<T, S>* state) : state_(state) {}
    bool next(uint32_t* regnum, klcrash_dwarf_cfa_reg_rule_t* rule, T* value);

private:
    const dwarf_cfa_state<T, S>* state_;
    uint8_t bucket_ = 0;
    uint8_t entry_ = dwarf_cfa_state<T, S>::empty;
};

extern template class dwarf_cfa_state<uint32_t, int32_t>;
extern template class dwarf_cfa_state<uint64_t, int64_t>;
extern template class dwarf_cfa_state_iterator<uint32_t, int32_t>;
extern template class dwarf_cfa_state_iterator<uint64_t, int64_t>;

}  // namespace klcrash::async
