/*
 * Builds byte strings for the unwind tests and exposes them as memory objects. The append methods
 * of DwarfBytes return the object itself, so a whole program can be written as one chain.
 * BytesObject then wraps the finished bytes for code that reads through a klcrash_async_mobject.
 */
#pragma once

#include "crashreporter/memory/mobject.h"
#include "crashreporter/memory/task_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

// Byte strings for DWARF tests, with helpers for the encodings call-frame data uses, and a
// memory object over them.
class DwarfBytes {
public:
    DwarfBytes() = default;
    DwarfBytes(std::initializer_list<uint8_t> bytes) : bytes_(bytes) {}

    DwarfBytes& u8(uint8_t value) {
        bytes_.push_back(value);
        return *this;
    }
    // Multi-byte values are copied in the host's byte order, so readers must be given the native
    // byte order.
    DwarfBytes& u16(uint16_t value) { return raw(&value, sizeof(value)); }
    DwarfBytes& u32(uint32_t value) { return raw(&value, sizeof(value)); }
    DwarfBytes& u64(uint64_t value) { return raw(&value, sizeof(value)); }
    // Writes seven bits at a time, lowest first, with the top bit set while more follow: 300
    // becomes 0xAC 0x02. The loop runs at least once, so zero still yields one byte.
    DwarfBytes& uleb(uint64_t value) {
        do {
            uint8_t byte = value & 0x7F;
            value >>= 7;
            bytes_.push_back(value != 0 ? byte | 0x80 : byte);
        } while (value != 0);
        return *this;
    }
    DwarfBytes& sleb(int64_t value) {
        bool more = true;
        while (more) {
            uint8_t byte = value & 0x7F;
            value >>= 7;
            // Stops once the remaining bits are plain sign extension of bit 6 of this byte. So -2
            // fits in 0x7E, but 64 needs 0xC0 0x00, since 0x40 alone would read back as -64.
            more = !((value == 0 && (byte & 0x40) == 0) || (value == -1 && (byte & 0x40) != 0));
            bytes_.push_back(more ? byte | 0x80 : byte);
        }
        return *this;
    }
    DwarfBytes& bytes(const DwarfBytes& other) {
        bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
        return *this;
    }
    DwarfBytes& raw(const void* data, size_t length) {
        const auto* begin = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), begin, begin + length);
        return *this;
    }

    std::vector<uint8_t>& data() { return bytes_; }
    const std::vector<uint8_t>& data() const { return bytes_; }
    size_t size() const { return bytes_.size(); }
    // Valid until the next append, which may move the buffer, so take it once the string is
    // complete.
    uint64_t address() const { return reinterpret_cast<uint64_t>(bytes_.data()); }

private:
    std::vector<uint8_t> bytes_;
};

// A memory object over a byte string of ours.
class BytesObject {
public:
    explicit BytesObject(const DwarfBytes& bytes) {
        // An empty string still needs a readable byte to map.
        address_ = bytes.size() == 0 ? reinterpret_cast<uint64_t>(&spare_) : bytes.address();
        // ASSERT_EQ returns from the function and cannot be used in a constructor, so a failure
        // here is recorded and construction goes on.
        EXPECT_EQ(klcrash_async_mobject_init(&object_, klcrash_async_task_self(), address_,
                                             bytes.size() == 0 ? 1 : bytes.size(), true),
                  KLCRASH_ESUCCESS);
    }
    ~BytesObject() { klcrash_async_mobject_free(&object_); }
    // A copy would free the same memory object twice, and its address_ could point at the spare_
    // byte of the original.
    BytesObject(const BytesObject&) = delete;
    BytesObject& operator=(const BytesObject&) = delete;

    const klcrash_async_mobject* get() const { return &object_; }
    uint64_t address() const { return address_; }

private:
    klcrash_async_mobject object_{};
    uint64_t address_ = 0;
    uint8_t spare_ = 0;
};
