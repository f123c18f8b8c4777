#include "platform/cursor_kind.h"

#include <iterator>

// arrow, text beam, wait, cross, up arrow, four sizing, move, no, arrow+hourglass, help, pen, hand
const uint16_t kCursorSystemIds[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643, 32644,
                                     32645, 32646, 32648, 32650, 32651, 32631, 32649};
static_assert(std::size(kCursorSystemIds) == kCursorCount);

namespace {

// The help cursor: the arrow with a question mark beside it; it points with the arrow's tip.
const char* const kHelpRows[] = {
    "#...........ooooo..",
    "##.........o#####o.",
    "#o#.......o##ooo##o",
    "#oo#......o##o.o##o",
    "#ooo#......oo.o##o.",
    "#oooo#.......o##o..",
    "#ooooo#......o##o..",
    "#oooooo#.....oooo..",
    "#ooooooo#....o##o..",
    "#oooooooo#...o##o..",
    "#ooooo#####..oooo..",
    "#oo#oo#............",
    "#o#.#oo#...........",
    "##..#oo#...........",
    "#....#oo#..........",
    ".....#oo#..........",
    "......#oo#.........",
    "......#oo#.........",
    ".......##..........",
};

// The up arrow: points with its tip.
const char* const kUpArrowRows[] = {
    "....#....",
    "...#o#...",
    "..#ooo#..",
    ".#ooooo#.",
    "#ooooooo#",
    "###ooo###",
    "..#ooo#..",
    "..#ooo#..",
    "..#ooo#..",
    "..#ooo#..",
    "..#ooo#..",
    "..#ooo#..",
    "..#ooo#..",
    "..#ooo#..",
    "..#ooo#..",
    "..#####..",
};

// The pen: a pencil leaning right, writing with the tip at its lower left.
const char* const kPenRows[] = {
    ".............#..",
    "............###.",
    "...........#oo##",
    "..........#ooo#.",
    ".........#ooo#..",
    "........#ooo#...",
    ".......#ooo#....",
    "......#ooo#.....",
    ".....#ooo#......",
    "....#ooo#.......",
    "...#ooo#........",
    "..#ooo#.........",
    "..##o#..........",
    ".####...........",
    ".##.............",
    "#...............",
};

template <int N>
constexpr int rows_of(const char* const (&)[N]) {
    return N;
}

// cursor      width height hot x, y  rows
const CursorArt kHelpArt = {19, rows_of(kHelpRows), 0, 0, kHelpRows};
const CursorArt kUpArrowArt = {9, rows_of(kUpArrowRows), 4, 0, kUpArrowRows};
const CursorArt kPenArt = {16, rows_of(kPenRows), 0, 15, kPenRows};

}  // namespace

const CursorArt* cursor_art(CursorId id) {
    switch (id) {
        case kCursorHelp: return &kHelpArt;
        case kCursorUpArrow: return &kUpArrowArt;
        case kCursorPen: return &kPenArt;
        default: return nullptr;
    }
}

void cursor_art_pixels(const CursorArt& art, uint32_t* out) {
    for (int y = 0; y < art.height; ++y)
        for (int x = 0; x < art.width; ++x) {
            char c = art.rows[y][x];
            out[y * art.width + x] = c == '#' ? 0xFF000000u : c == 'o' ? 0xFFFFFFFFu : 0u;
        }
}

CursorId cursor_from_system_id(uint32_t system_id) {
    for (int i = 0; i < kCursorCount; ++i)
        if (kCursorSystemIds[i] == system_id) return static_cast<CursorId>(i);
    return kCursorArrow;
}
