#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> counted{0};

void* allocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) {
        counted.fetch_add(size, std::memory_order_relaxed);
    }
    // malloc(0) may give a null pointer, which operator new must not.
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

AllocationCounter::AllocationCounter() {
    counted.store(0);
    counting.store(true);
}

AllocationCounter::~AllocationCounter() {
    counting.store(false);
}

std::size_t AllocationCounter::bytes() const {
    return counted.load();
}

// Every replaceable form that allocates or frees unaligned memory, so that each block is
// taken from and returned to malloc by the same pair (the sanitizers check that).
void* operator new(std::size_t size) {
    if (void* block = allocate(size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
