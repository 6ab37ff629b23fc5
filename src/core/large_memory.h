#pragma once
// Memory for the few large arrays of a long algorithm (its prepared blocks):
// from kLargeBytes up, whole pages of 2 MiB where the system gives them
// (transparent huge pages on Linux, asked for with madvise), so that one
// page fault maps what takes 512 of the small pages; otherwise, and for less,
// operator new. Only the address space is taken at first: the pages are
// there once written.
#include <cstddef>
#include <new>

namespace vertulan {

inline constexpr std::size_t kLargeBytes = std::size_t(1) << 20;

// `bytes` of memory aligned for any type; std::bad_alloc when there is none.
void* allocateLarge(std::size_t bytes);
// Gives back what allocateLarge(bytes) returned.
void freeLarge(void* p, std::size_t bytes) noexcept;

// A standard allocator over allocateLarge, for a std::vector of such an array.
template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocateLarge(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { freeLarge(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const LargeAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace vertulan
