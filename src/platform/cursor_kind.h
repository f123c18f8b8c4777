// Mouse cursor shapes as ids: the fifteen system cursors the program uses, looked up by their
// system number, and the pictures of those the system has no shape for. No allocation.
#pragma once
#include <cstdint>

// In table order; the platform layer maps each to a system cursor.
enum CursorId : uint8_t {
    kCursorArrow = 0,
    kCursorTextBeam,
    kCursorWait,
    kCursorCross,
    kCursorUpArrow,
    kCursorSizeNwse,
    kCursorSizeNesw,
    kCursorSizeWe,
    kCursorSizeNs,
    kCursorMove,
    kCursorNo,
    kCursorArrowWait,
    kCursorHelp,
    kCursorPen,
    kCursorHand,
    kCursorCount
};

// The classic system numbers of the cursors above, in the same order.
extern const uint16_t kCursorSystemIds[];  // kCursorCount ids

// The slot of a system cursor number; numbers not in the table give the arrow.
CursorId cursor_from_system_id(uint32_t system_id);

// A cursor picture of the program's own: rows top to bottom, '#' black, 'o' white, '.' see-through,
// and the hot spot (the pixel that points), always on a black or white pixel.
constexpr int kCursorArtMax = 32;  // pictures are at most this wide and high
struct CursorArt {
    int width, height;
    int hot_x, hot_y;
    const char* const* rows;
};
// The picture for the cursors the system has no shape of its own for (the help arrow, the up arrow
// and the pen); null for the others, which the platform takes from the system.
const CursorArt* cursor_art(CursorId id);
// The picture as 0xAARRGGBB pixels, row after row (width * height of them): opaque black and white,
// fully transparent elsewhere.
void cursor_art_pixels(const CursorArt& art, uint32_t* out);
