#pragma once

#include <protobuf-c/protobuf-c.h>

#include <cstddef>

namespace klcrash::report {

// A protobuf-c allocator that refuses to hand out more than a fixed number of bytes in total,
// so that a report built to claim huge counts fails to unpack instead of exhausting memory.
class BoundedAllocator {
public:
    explicit BoundedAllocator(std::size_t budgetBytes);

    ProtobufCAllocator* protobufAllocator() { return &allocator_; }
    std::size_t bytesHandedOut() const { return handedOut_; }

private:
    static void* allocate(void* self, std::size_t size);
    static void release(void* self, void* pointer);

    std::size_t budget_;
    std::size_t handedOut_ = 0;
    ProtobufCAllocator allocator_;
};

}  // namespace klcrash::report
