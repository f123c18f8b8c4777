// The drawing surface: the 784 x 490 back buffer of 32-bit pixels, the current target with its
// clip stack, the drawing palette, solid fills, frames and wells, the dirty-rectangle list and
// the present step that says what to copy to the window at an integer zoom. Allocates nothing
// (the back buffer is one static block).
#pragma once
#include <cstdint>

constexpr int kSurfaceWidth = 784;
constexpr int kSurfaceHeight = 490;
constexpr int kPaletteSize = 33;
constexpr int kClipStackSize = 8;
constexpr int kDirtyCapacity = 32;

// Right and bottom are exclusive everywhere.
struct UiRect {
    int left, top, right, bottom;
};

inline bool rect_empty(const UiRect& r) { return r.left >= r.right || r.top >= r.bottom; }
inline bool rect_meets(const UiRect& a, const UiRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
inline bool rect_contains(const UiRect& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
UiRect rect_intersect(const UiRect& a, const UiRect& b);
UiRect rect_union(const UiRect& a, const UiRect& b);

// Areas of the main screen that many painters invalidate.
constexpr UiRect kRegionSurface = {0, 0, kSurfaceWidth, kSurfaceHeight};
constexpr UiRect kRegionGrid = {293, 32, 645, 436};
constexpr UiRect kRegionModifier = {293, 440, 645, 486};
constexpr UiRect kRegionLogo = {652, 443, 777, 482};

// A drawing target: rows of 0x00RRGGBB pixels. Colours handed to the drawing functions are
// 0x00BBGGRR (the theme's colour order) and are converted on the way in.
struct Surface {
    uint32_t* pixels;
    int width, height;
    int stride;  // pixels per row
    UiRect clip;  // current clip rectangle, always inside the surface
    UiRect clip_stack[kClipStackSize];
    int clip_depth;  // pushes not yet popped; beyond kClipStackSize only counted
};

// Binds a surface to caller-owned pixels, clip = whole surface.
void surface_init(Surface* s, uint32_t* pixels, int width, int height);

// The window's back buffer (784 x 490), bound on first use.
Surface* back_buffer();

inline uint32_t pixel_from_colour(uint32_t colour_bgr) {
    return ((colour_bgr & 0xFFu) << 16) | (colour_bgr & 0xFF00u) | ((colour_bgr >> 16) & 0xFFu);
}
inline uint32_t colour_from_pixel(uint32_t pixel) { return pixel_from_colour(pixel); }

// Current target (the back buffer unless switched); null restores the back buffer.
void set_target(Surface* s);
Surface* current_target();

// Drawing palette: the 33 interface colours that fill_rect and the widgets index.
void set_palette(const uint32_t colours[kPaletteSize]);
uint32_t palette_colour(int index);

// Clip stack of the current target. push_clip intersects the clip with the rectangle and saves the
// previous one; pop_clip restores it. Pushes past the stack's depth still narrow the clip but are
// only counted: their pops keep the narrower clip until the depth is back within the stack.
void push_clip(int left, int top, int right, int bottom);
void pop_clip();

// Solid fills, clipped to the current clip.
void fill_rect(int left, int top, int right, int bottom, int palette_index);
void fill_rect_rgb(int left, int top, int right, int bottom, uint32_t colour_bgr);
// One-pixel frame: top and left in `first`, bottom and right in `second` (palette indexes).
// first_last = true draws the top/left pair last so it owns the top-right and bottom-left corners.
void draw_frame(const UiRect& r, int first, int second, bool first_last);
// The sunken box of a value field.
void draw_well(const UiRect& r);
// Blackens every other pixel (checkerboard in surface coordinates) inside r and the clip.
void dim_checkerboard(const UiRect& r);
// Paints `colour` where bits of a 1-bit mask are set (msb first within each byte); other pixels are
// left alone. The mask area drawn is w x h pixels from column src_x of rows `row_bytes` apart.
void draw_mask(int x, int y, const uint8_t* bits, int row_bytes, int src_x, int w, int h, uint32_t colour_bgr);

// ---- dirty rectangles ----

struct DirtyRect {
    UiRect r;
    uint8_t quick;  // 1: only the step grid's row backgrounds and tie lines need repainting
};

struct DirtyList {
    DirtyRect rects[kDirtyCapacity];
    int count;
};

// Adds a rectangle with the merge rules: empty ones are ignored; one already contained adds nothing
// (a full request makes the container full); contained ones are absorbed; when the list is full the
// new one is merged into the rectangle it enlarges least, which then needs a full redraw.
void dirty_add(DirtyList* list, int left, int top, int right, int bottom, uint8_t quick);

// The back buffer, the drawing target and palette and the window's dirty list, kept in the toolkit
// context.
struct SurfaceState {
    uint32_t back_pixels[kSurfaceWidth * kSurfaceHeight];
    Surface back;
    bool back_ready;
    Surface* target;
    uint32_t palette[kPaletteSize];
    DirtyList dirty;
};

// The window's dirty list.
DirtyList* dirty_list();
void invalidate(int left, int top, int right, int bottom);
void invalidate_quick(int left, int top, int right, int bottom);
inline void invalidate(const UiRect& r) { invalidate(r.left, r.top, r.right, r.bottom); }

// ---- presenting ----

// A logical rectangle of the back buffer and the window pixels it covers at the zoom.
struct CopyRect {
    UiRect src;  // logical pixels
    UiRect dst;  // window pixels: src scaled by the zoom
};

// Window pixels covered by a logical rectangle.
UiRect zoom_rect(const UiRect& logical, int zoom);
// Logical pixels needed to repaint a window rectangle (left and top rounded down, right and bottom
// up), clipped to the surface.
UiRect window_rect_to_logical(const UiRect& window, int zoom);

// Paints one dirty rectangle into the back buffer (the panels decide what to draw from it).
using PaintFn = void (*)(void* user, const DirtyRect& d);

// The paint step: takes the dirty list, empties it, has every rectangle painted and returns how many
// rectangles the window must be updated from (written to out). The caller skips this while the
// window is minimised or gone, and copies each out[i].src to out[i].dst with nearest-neighbour
// scaling (see scale_copy).
int present(int zoom, PaintFn paint, void* user, CopyRect out[kDirtyCapacity]);

// Nearest-neighbour copy of a logical rectangle of src into a window-sized pixel buffer (dst points
// at window pixel (0, 0), dst_stride pixels per row): every source pixel becomes a zoom x zoom block.
void scale_copy(const Surface& src, const UiRect& logical, int zoom, uint32_t* dst, int dst_stride);
