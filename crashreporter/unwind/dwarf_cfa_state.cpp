#include "crashreporter/unwind/dwarf_cfa_state.h"

namespace klcrash::async {

template <typename T, typename S>
dwarf_cfa_state<T, S>::dwarf_cfa_state() {
    for (level& each : levels_) {
        each.cfa = {};
        each.count = 0;
        for (uint8_t& bucket : each.buckets) {
            bucket = empty;
        }
    }
    for (uint8_t i = 0; i < max_entries; ++i) {
        entries_[i] = {};
        entries_[i].next = i + 1 < max_entries ? static_cast<uint8_t>(i + 1) : empty;
    }
}

template <typename T, typename S>
uint8_t dwarf_cfa_state<T, S>::take_entry() {
    const uint8_t index = free_list_;
    if (index != empty) {
        free_list_ = entries_[index].next;
        entries_[index].next = empty;
    }
    return index;
}

template <typename T, typename S>
bool dwarf_cfa_state<T, S>::set_register(uint32_t regnum, klcrash_dwarf_cfa_reg_rule_t rule, T value) {
    return set_register_at(depth_, regnum, rule, value);
}

template <typename T, typename S>
bool dwarf_cfa_state<T, S>::set_register_at(uint8_t depth, uint32_t regnum, klcrash_dwarf_cfa_reg_rule_t rule,
                                            T value) {
    level& current = levels_[depth];
    uint8_t* link = &current.buckets[regnum % bucket_count];
    while (*link != empty) {
        entry& existing = entries_[*link];
        if (existing.regnum == regnum) {
            existing.rule = rule;
            existing.value = value;
            return true;
        }
        link = &existing.next;
    }
    const uint8_t index = take_entry();
    if (index == empty) {
        return false;
    }
    entries_[index].regnum = regnum;
    entries_[index].rule = rule;
    entries_[index].value = value;
    *link = index;
    ++current.count;
    return true;
}

template <typename T, typename S>
bool dwarf_cfa_state<T, S>::get_register_rule(uint32_t regnum, klcrash_dwarf_cfa_reg_rule_t* rule,
                                              T* value) const {
    for (uint8_t i = levels_[depth_].buckets[regnum % bucket_count]; i != empty; i = entries_[i].next) {
        if (entries_[i].regnum == regnum) {
            *rule = entries_[i].rule;
            *value = entries_[i].value;
            return true;
        }
    }
    return false;
}

template <typename T, typename S>
void dwarf_cfa_state<T, S>::remove_register(uint32_t regnum) {
    level& current = levels_[depth_];
    uint8_t* link = &current.buckets[regnum % bucket_count];
    while (*link != empty) {
        const uint8_t index = *link;
        if (entries_[index].regnum == regnum) {
            *link = entries_[index].next;
            entries_[index].next = free_list_;
            free_list_ = index;
            --current.count;
            return;
        }
        link = &entries_[index].next;
    }
}

template <typename T, typename S>
void dwarf_cfa_state<T, S>::set_cfa_register(uint32_t regnum, T offset) {
    levels_[depth_].cfa = {KLCRASH_DWARF_CFA_RULE_REGISTER, regnum, offset, 0, 0};
}

template <typename T, typename S>
void dwarf_cfa_state<T, S>::set_cfa_register_signed(uint32_t regnum, S offset) {
    levels_[depth_].cfa = {KLCRASH_DWARF_CFA_RULE_REGISTER_SIGNED, regnum, static_cast<T>(offset), 0, 0};
}

template <typename T, typename S>
void dwarf_cfa_state<T, S>::set_cfa_expression(uint64_t address, uint64_t length) {
    levels_[depth_].cfa = {KLCRASH_DWARF_CFA_RULE_EXPRESSION, 0, 0, address, length};
}

template <typename T, typename S>
void dwarf_cfa_state<T, S>::release_level(uint8_t depth) {
    level& dropped = levels_[depth];
    for (uint8_t& bucket : dropped.buckets) {
        while (bucket != empty) {
            const uint8_t index = bucket;
            bucket = entries_[index].next;
            entries_[index].next = free_list_;
            free_list_ = index;
        }
    }
    dropped.count = 0;
    dropped.cfa = {};
}

template <typename T, typename S>
bool dwarf_cfa_state<T, S>::push_state() {
    if (depth_ + 1 >= max_depth) {
        return false;
    }
    levels_[depth_ + 1].cfa = levels_[depth_].cfa;
    dwarf_cfa_state_iterator<T, S> rules(this);
    uint32_t regnum = 0;
    klcrash_dwarf_cfa_reg_rule_t rule{};
    T value = 0;
    while (rules.next(&regnum, &rule, &value)) {
        if (!set_register_at(depth_ + 1, regnum, rule, value)) {
            release_level(depth_ + 1);
            return false;
        }
    }
    ++depth_;
    return true;
}

template <typename T, typename S>
bool dwarf_cfa_state<T, S>::pop_state() {
    if (depth_ == 0) {
        return false;
    }
    release_level(depth_);
    --depth_;
    return true;
}

template <typename T, typename S>
bool dwarf_cfa_state<T, S>::copy_registers_to(dwarf_cfa_state* into) const {
    into->release_level(into->depth_);
    dwarf_cfa_state_iterator<T, S> rules(this);
    uint32_t regnum = 0;
    klcrash_dwarf_cfa_reg_rule_t rule{};
    T value = 0;
    while (rules.next(&regnum, &rule, &value)) {
        if (!into->set_register(regnum, rule, value)) {
            return false;
        }
    }
    return true;
}

template <typename T, typename S>
bool dwarf_cfa_state<T, S>::current_row(const klcrash_async_dwarf_cie_info* cie,
                                        dwarf_cfa_row<T, S>* row) const {
    row->cfa = get_cfa_rule();
    row->return_address_register = cie->return_address_register;
    row->signal_frame = cie->signal_frame;
    row->count = 0;
    dwarf_cfa_state_iterator<T, S> rules(this);
    typename dwarf_cfa_row<T, S>::register_rule rule{};
    while (rules.next(&rule.regnum, &rule.rule, &rule.value)) {
        if (row->count == dwarf_cfa_row<T, S>::capacity) {
            return false;
        }
        row->registers[row->count++] = rule;
    }
    return true;
}

template <typename T, typename S>
bool dwarf_cfa_state_iterator<T, S>::next(uint32_t* regnum, klcrash_dwarf_cfa_reg_rule_t* rule, T* value) {
    using state = dwarf_cfa_state<T, S>;
    const auto& current = state_->levels_[state_->depth_];
    if (entry_ != state::empty) {
        entry_ = state_->entries_[entry_].next;
    }
    while (entry_ == state::empty && bucket_ < state::bucket_count) {
        entry_ = current.buckets[bucket_++];
    }
    if (entry_ == state::empty) {
        return false;
    }
    *regnum = state_->entries_[entry_].regnum;
    *rule = state_->entries_[entry_].rule;
    *value = state_->entries_[entry_].value;
    return true;
}

template class dwarf_cfa_state<uint32_t, int32_t>;
template class dwarf_cfa_state<uint64_t, int64_t>;
template class dwarf_cfa_state_iterator<uint32_t, int32_t>;
template class dwarf_cfa_state_iterator<uint64_t, int64_t>;

}  // namespace klcrash::async
