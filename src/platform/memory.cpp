/*
 * Hands out memory from address space reserved without access rights, opening pages to reads and
 * writes as bump allocations pass the committed mark. With rewind marks taken from earlier values
 * of used, used <= committed <= reserved holds. Rewinding moves only used, so pages stay open with
 * their old bytes until arena_trim.
 */
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstring>

namespace {
constexpr uint64_t kPage = 4096;
uint64_t round_page(uint64_t n) { return (n + kPage - 1) & ~(kPage - 1); }
}  // namespace

bool arena_reserve(Arena* arena, uint32_t size) {
    arena->used = 0;
    arena->committed = 0;
    arena->base = nullptr;
    uint64_t r = round_page(size);
    // Refuses 0, and sizes above 0xFFFFF000, the last page multiple that the 32-bit reserved can
    // hold.
    if (r == 0 || r > 0xFFFFF000u) {
        arena->reserved = 0;
        return false;
    }
    void* p = mmap(nullptr, r, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        arena->reserved = 0;
        return false;
    }
    arena->base = static_cast<uint8_t*>(p);
    arena->reserved = static_cast<uint32_t>(r);
    return true;
}

void* arena_alloc(Arena* arena, uint32_t n, uint32_t align) {
    if (!arena->base) return nullptr;
    if (align == 0) align = 1;
    // Dividing works for an align that is no power of two as well: used 20 with align 16 gives 35
    // / 16 * 16 = 32.
    uint64_t d = (static_cast<uint64_t>(arena->used) + align - 1) / align * align;
    if (d > arena->reserved || n > arena->reserved - d) return nullptr;
    uint64_t end = d + n;
    // Opens just the pages past committed: an end of 4200 with 4096 committed opens one more page.
    if (end > arena->committed) {
        uint64_t top = round_page(end);
        if (mprotect(arena->base + arena->committed, top - arena->committed, PROT_READ | PROT_WRITE) != 0)
            return nullptr;
        arena->committed = static_cast<uint32_t>(top);
    }
    arena->used = static_cast<uint32_t>(end);
    return arena->base + d;
}

void arena_rewind(Arena* arena, uint32_t mark) { arena->used = mark; }

void arena_trim(Arena* arena) {
    if (!arena->base) return;
    uint64_t keep = round_page(arena->used);
    if (keep >= arena->committed) return;
    uint8_t* from = arena->base + keep;
    size_t len = arena->committed - keep;
    // Dropping the pages gives the memory back; the next commit sees zero pages again.
    madvise(from, len, MADV_DONTNEED);
    mprotect(from, len, PROT_NONE);
    arena->committed = static_cast<uint32_t>(keep);
}

void arena_release(Arena* arena) {
    if (arena->base) munmap(arena->base, arena->reserved);
    std::memset(arena, 0, sizeof *arena);
}
