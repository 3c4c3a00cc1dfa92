#include "crashreporter/report/bounded_allocator.h"

#include <cstdlib>

namespace klcrash::report {

BoundedAllocator::BoundedAllocator(std::size_t budgetBytes)
    : budget_(budgetBytes), allocator_{&BoundedAllocator::allocate, &BoundedAllocator::release, this} {}

void* BoundedAllocator::allocate(void* self, std::size_t size) {
    auto* allocator = static_cast<BoundedAllocator*>(self);
    // Freed blocks are not credited back: one unpack is one budget.
    if (size > allocator->budget_ - allocator->handedOut_)
        return nullptr;
    void* block = std::malloc(size);
    if (block != nullptr)
        allocator->handedOut_ += size;
    return block;
}

void BoundedAllocator::release(void* /*self*/, void* pointer) {
    std::free(pointer);
}

}  // namespace klcrash::report
