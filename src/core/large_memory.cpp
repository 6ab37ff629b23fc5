#include "core/large_memory.h"

#include <cstdint>

#ifndef _WIN32
#include <sys/mman.h>
#endif

namespace vertulan {

namespace {

#ifndef _WIN32
constexpr std::size_t kHugePage = std::size_t(2) << 20, kSmallPage = 4096;

// The length mapped for `bytes`: up to a whole huge page where the last one
// would be at least half used, else up to a small page (the rest of the
// last huge page, not mapped, then takes small ones).
std::size_t mappedBytes(std::size_t bytes) {
    const std::size_t rest = bytes % kHugePage;
    if (rest == 0 || rest >= kHugePage / 2) return bytes - rest + (rest ? kHugePage : 0);
    return (bytes + kSmallPage - 1) / kSmallPage * kSmallPage;
}
#endif

}  // namespace

void* allocateLarge(std::size_t bytes) {
#ifndef _WIN32
    if (bytes >= kLargeBytes && bytes <= std::size_t(-1) - 2 * kHugePage) {
        // A mapping one huge page longer than needed, cut to start on one.
        const std::size_t size = mappedBytes(bytes);
        void* const whole = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (whole == MAP_FAILED) {
            // Too little address space for the longer mapping (ulimit -v):
            // the length itself, on whatever page it starts.
            void* const exact = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (exact == MAP_FAILED) throw std::bad_alloc();
            return exact;
        }
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(whole);
        const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
        if (aligned > start) munmap(whole, aligned - start);
        if (const std::size_t after = start + size + kHugePage - (aligned + size); after > 0)
            munmap(reinterpret_cast<void*>(aligned + size), after);
        void* const p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
        madvise(p, size, MADV_HUGEPAGE);  // a hint: without huge pages the small ones serve
#endif
        return p;
    }
#endif
    return ::operator new(bytes);
}

void freeLarge(void* p, std::size_t bytes) noexcept {
    if (!p) return;
#ifndef _WIN32
    if (bytes >= kLargeBytes && bytes <= std::size_t(-1) - 2 * kHugePage) {
        munmap(p, mappedBytes(bytes));
        return;
    }
#else
    (void)bytes;
#endif
    ::operator delete(p);
}

}  // namespace vertulan
