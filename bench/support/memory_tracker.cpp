// SPDX-License-Identifier: MIT
// Heap accounting by interposing glibc's allocation functions in the
// benchmark executable: every allocation (operator new ends in malloc) adds
// its usable size, every release subtracts it.
#include "memory_tracker.hpp"

#include <atomic>
#include <cerrno>
#include <malloc.h>

extern "C" {
// glibc's internal allocation entry points. The overrides below call these so that they do not
// recurse into themselves.
void* __libc_malloc(size_t size);
void __libc_free(void* pointer);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {
// Shared by every thread, hence atomic. Both count usable sizes, which can exceed the sizes
// requested.
std::atomic<std::size_t> current{0};
std::atomic<std::size_t> peak{0};

void added(void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    // fetch_add returns the total before the add, so adding the size again gives the new total;
    // e.g. 100 bytes held plus a 24-byte usable block gives 124.
    const auto now = current.fetch_add(malloc_usable_size(pointer)) +
                     malloc_usable_size(pointer);
    auto seen = peak.load();
    // On failure compare_exchange_weak reloads seen with the current peak, so the loop ends once
    // the peak is at least now, even if another thread raised it first.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
}

void removed(void* pointer) {
    if (pointer != nullptr) {
        current.fetch_sub(malloc_usable_size(pointer));
    }
}
}  // namespace

extern "C" {
void* malloc(size_t size) {
    void* pointer = __libc_malloc(size);
    added(pointer);
    return pointer;
}
void free(void* pointer) {
    removed(pointer);
    __libc_free(pointer);
}
void* calloc(size_t count, size_t size) {
    void* pointer = __libc_calloc(count, size);
    added(pointer);
    return pointer;
}
void* realloc(void* pointer, size_t size) {
    const size_t old_size = pointer ? malloc_usable_size(pointer) : 0;
    void* result = __libc_realloc(pointer, size);
    // When the call succeeds, or size 0 released the block, the old size leaves the count and the
    // result's size enters it. A failed growth keeps the old block and changes nothing.
    if (result != nullptr || size == 0) {
        current.fetch_sub(old_size);
        added(result);
    }
    return result;
}
void* memalign(size_t alignment, size_t size) {
    void* pointer = __libc_memalign(alignment, size);
    added(pointer);
    return pointer;
}
void* aligned_alloc(size_t alignment, size_t size) {
    // Routed through memalign, so the block is counted exactly once.
    return memalign(alignment, size);
}
int posix_memalign(void** result, size_t alignment, size_t size) {
    void* pointer = __libc_memalign(alignment, size);
    // *result is left untouched on failure.
    if (pointer == nullptr) {
        return ENOMEM;
    }
    added(pointer);
    *result = pointer;
    return 0;
}
}

namespace quarn {
namespace bench {
std::size_t current_heap_bytes() { return current.load(); }
std::size_t peak_heap_bytes() { return peak.load(); }
// The peak restarts at the current total, so peak minus the current total read just before gives
// the growth of a measured section.
void reset_peak_heap_bytes() { peak.store(current.load()); }
}  // namespace bench
}  // namespace quarn
