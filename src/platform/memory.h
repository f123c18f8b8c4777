// Arenas: large address-space regions reserved once, committed page by page as bump
// allocations reach them, and given back by rewinding. Uses mmap/mprotect; no heap.
#pragma once
#include <cstddef>
#include <cstdint>

struct Arena {
    uint8_t* base;       // null when the reservation failed
    uint32_t reserved;   // bytes reserved, a multiple of 4096
    uint32_t used;       // bytes handed out
    uint32_t committed;  // bytes backed by memory, a multiple of 4096
};

// Sizes of the process arenas.
constexpr uint32_t kGeneralArenaSize = 0x800000;     // 8 MB: the engine, buffers, widget table, undo ring
constexpr uint32_t kWorkArenaSize = 0x4000000;       // 64 MB: one operation's temporary data
constexpr uint32_t kSlotArenaSize = 15u * 1024 * 1024;  // one per sample slot
constexpr int kSlotArenaCount = 8;
constexpr uint32_t kListingArenaSize = 79872;        // directory listing buffers
constexpr int kListingArenaCount = 3;
constexpr uint32_t kFavouritesArenaSize = 1123976;   // favourite samples and sample folders

bool arena_reserve(Arena* arena, uint32_t size);
void* arena_alloc(Arena* arena, uint32_t n, uint32_t align = 16);
void arena_rewind(Arena* arena, uint32_t mark);
void arena_trim(Arena* arena);
void arena_release(Arena* arena);

template <typename T>
T* arena_new(Arena* arena, uint32_t count = 1) {
    return static_cast<T*>(arena_alloc(arena, static_cast<uint32_t>(sizeof(T) * count),
                                       alignof(T) > 16 ? alignof(T) : 16));
}

// A mark-and-rewind scope for temporary work.
struct ArenaScope {
    Arena* arena;
    uint32_t mark;
    explicit ArenaScope(Arena* a) : arena(a), mark(a->used) {}
    ~ArenaScope() { arena_rewind(arena, mark); }
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;
};
