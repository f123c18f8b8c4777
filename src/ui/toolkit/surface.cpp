/*
 * Draws into 32-bit pixels and tracks which areas have to reach the window. Fills, frames and
 * masks go to the current target and are cut to its clip, with palette indexes resolved on the way
 * to fill_rect_rgb. Invalidations gather in the shared dirty list; present empties it, has the
 * areas painted and returns the copies to make, which scale_copy can carry out. The palette has to
 * be set before indexed fills show its colours.
 */
#include "ui/toolkit/surface.h"

#include "ui/toolkit/toolkit_context.h"

namespace {

// Bound during static initialisation, so toolkit_context() has to work that early.
SurfaceState& S = toolkit_context().surface;

int64_t rect_area(const UiRect& r) {
    return static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top);
}

// Equal rectangles count as within, so a repeated invalidation is not stored twice.
bool rect_within(const UiRect& inner, const UiRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

int min_i(int a, int b) { return a < b ? a : b; }
int max_i(int a, int b) { return a > b ? a : b; }

}  // namespace

UiRect rect_intersect(const UiRect& a, const UiRect& b) {
    UiRect r = {max_i(a.left, b.left), max_i(a.top, b.top), min_i(a.right, b.right), min_i(a.bottom, b.bottom)};
    // Disjoint inputs give zeros, and intersecting that with anything stays empty, so nested clips
    // cannot reopen.
    if (rect_empty(r)) r = {0, 0, 0, 0};
    return r;
}

// Bounding box, with no special case for empty input: {0, 0, 0, 0} would stretch it to the origin.
UiRect rect_union(const UiRect& a, const UiRect& b) {
    return {min_i(a.left, b.left), min_i(a.top, b.top), max_i(a.right, b.right), max_i(a.bottom, b.bottom)};
}

void surface_init(Surface* s, uint32_t* pixels, int width, int height) {
    s->pixels = pixels;
    s->width = width;
    s->height = height;
    s->stride = width;
    s->clip = {0, 0, width, height};
    s->clip_depth = 0;
}

Surface* back_buffer() {
    if (!S.back_ready) {
        surface_init(&S.back, S.back_pixels, kSurfaceWidth, kSurfaceHeight);
        S.back_ready = true;
    }
    return &S.back;
}

void set_target(Surface* s) { S.target = s; }

Surface* current_target() { return S.target ? S.target : back_buffer(); }

void set_palette(const uint32_t colours[kPaletteSize]) {
    for (int i = 0; i < kPaletteSize; ++i) S.palette[i] = colours[i];
}

uint32_t palette_colour(int index) {
    return index >= 0 && index < kPaletteSize ? S.palette[index] : 0;
}

void push_clip(int left, int top, int right, int bottom) {
    Surface* s = current_target();
    // At depth 8 and beyond nothing is saved. After 10 pushes the first two pops keep the clip,
    // and the third restores slot 7, the clip from before the eighth push.
    if (s->clip_depth < kClipStackSize) s->clip_stack[s->clip_depth] = s->clip;
    s->clip_depth++;
    s->clip = rect_intersect(s->clip, {left, top, right, bottom});
}

void pop_clip() {
    Surface* s = current_target();
    // An unmatched pop is ignored, so the depth cannot go negative.
    if (s->clip_depth == 0) return;
    s->clip_depth--;
    if (s->clip_depth < kClipStackSize) s->clip = s->clip_stack[s->clip_depth];
}

void fill_rect_rgb(int left, int top, int right, int bottom, uint32_t colour_bgr) {
    Surface* s = current_target();
    // The loops below index pixels unchecked and rely on the clip lying inside the surface.
    UiRect r = rect_intersect({left, top, right, bottom}, s->clip);
    if (rect_empty(r)) return;
    uint32_t px = pixel_from_colour(colour_bgr);
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = s->pixels + static_cast<int64_t>(y) * s->stride;
        for (int x = r.left; x < r.right; ++x) row[x] = px;
    }
}

void fill_rect(int left, int top, int right, int bottom, int palette_index) {
    fill_rect_rgb(left, top, right, bottom, palette_colour(palette_index));
}

// The strips span full sides, so in a 4 x 4 frame at the origin pixels (3,0) and (0,3) are painted
// twice and the later pair wins.
void draw_frame(const UiRect& r, int first, int second, bool first_last) {
    if (rect_empty(r)) return;
    auto first_pair = [&] {
        fill_rect(r.left, r.top, r.right, r.top + 1, first);
        fill_rect(r.left, r.top, r.left + 1, r.bottom, first);
    };
    auto second_pair = [&] {
        fill_rect(r.left, r.bottom - 1, r.right, r.bottom, second);
        fill_rect(r.right - 1, r.top, r.right, r.bottom, second);
    };
    if (first_last) {
        second_pair();
        first_pair();
    } else {
        first_pair();
        second_pair();
    }
}

void draw_well(const UiRect& r) {
    draw_frame(r, 28, 27, false);
    // In a box two pixels wide or high this inner frame is empty and draw_frame skips it.
    draw_frame({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, 29, 3, false);
}

void dim_checkerboard(const UiRect& area) {
    Surface* s = current_target();
    UiRect r = rect_intersect(area, s->clip);
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = s->pixels + static_cast<int64_t>(y) * s->stride;
        // Starts where x + y is even: left 3 on row 2 starts at 4. Neighbouring areas therefore
        // join without a seam, and dimming an area twice changes nothing more.
        for (int x = r.left + ((r.left + y) & 1); x < r.right; x += 2) row[x] = 0;
    }
}

void draw_mask(int x, int y, const uint8_t* bits, int row_bytes, int src_x, int w, int h, uint32_t colour_bgr) {
    Surface* s = current_target();
    UiRect r = rect_intersect({x, y, x + w, y + h}, s->clip);
    if (rect_empty(r)) return;
    uint32_t px = pixel_from_colour(colour_bgr);
    for (int py = r.top; py < r.bottom; ++py) {
        const uint8_t* src = bits + static_cast<int64_t>(py - y) * row_bytes;
        uint32_t* row = s->pixels + static_cast<int64_t>(py) * s->stride;
        for (int px_x = r.left; px_x < r.right; ++px_x) {
            // Measured from the unclipped x, so clipping on the left skips mask columns instead of
            // shifting the picture. Column 10 is byte 1, bit 0x20.
            int bit = src_x + (px_x - x);
            if (src[bit >> 3] & (0x80 >> (bit & 7))) row[px_x] = px;
        }
    }
}

void dirty_add(DirtyList* list, int left, int top, int right, int bottom, uint8_t quick) {
    UiRect n = {left, top, right, bottom};
    if (rect_empty(n)) return;
    for (int i = 0; i < list->count; ++i) {
        if (rect_within(n, list->rects[i].r)) {
            if (quick == 0) list->rects[i].quick = 0;
            return;
        }
    }
    // Compacts in place; kept never overtakes i, so unread entries are not overwritten.
    int kept = 0;
    for (int i = 0; i < list->count; ++i) {
        if (rect_within(list->rects[i].r, n)) {
            // A full request that gets absorbed must make the new rectangle full, or its repaint
            // would be lost.
            if (list->rects[i].quick == 0) quick = 0;
        } else {
            list->rects[kept++] = list->rects[i];
        }
    }
    list->count = kept;
    if (list->count < kDirtyCapacity) {
        list->rects[list->count++] = {n, quick};
        return;
    }
    int best = 0;
    int64_t best_growth = 0;
    for (int i = 0; i < list->count; ++i) {
        // Growth in pixels: {0,0,10,10} joined with {10,0,12,10} grows by 20. Ties keep the
        // earlier entry.
        int64_t growth = rect_area(rect_union(list->rects[i].r, n)) - rect_area(list->rects[i].r);
        if (i == 0 || growth < best_growth) {
            best = i;
            best_growth = growth;
        }
    }
    list->rects[best].r = rect_union(list->rects[best].r, n);
    list->rects[best].quick = 0;
}

DirtyList* dirty_list() { return &S.dirty; }

void invalidate(int left, int top, int right, int bottom) { dirty_add(&S.dirty, left, top, right, bottom, 0); }

void invalidate_quick(int left, int top, int right, int bottom) {
    dirty_add(&S.dirty, left, top, right, bottom, 1);
}

UiRect zoom_rect(const UiRect& r, int zoom) {
    if (zoom < 1) zoom = 1;
    return {r.left * zoom, r.top * zoom, r.right * zoom, r.bottom * zoom};
}

UiRect window_rect_to_logical(const UiRect& w, int zoom) {
    if (zoom < 1) zoom = 1;
    // Division truncates toward zero, so negatives are handled apart: at zoom 2, -3 floors to -2
    // and its ceiling is -1.
    auto floor_div = [zoom](int v) { return v >= 0 ? v / zoom : -((-v + zoom - 1) / zoom); };
    auto ceil_div = [zoom](int v) { return v >= 0 ? (v + zoom - 1) / zoom : -(-v / zoom); };
    UiRect r = {floor_div(w.left), floor_div(w.top), ceil_div(w.right), ceil_div(w.bottom)};
    return rect_intersect(r, kRegionSurface);
}

int present(int zoom, PaintFn paint, void* user, CopyRect out[kDirtyCapacity]) {
    // Copied and emptied before painting, so whatever the callback invalidates waits for the next
    // present.
    DirtyList copy = S.dirty;
    if (copy.count == 0) return 0;
    S.dirty.count = 0;
    for (int i = 0; i < copy.count; ++i) {
        if (paint) paint(user, copy.rects[i]);
    }
    for (int i = 0; i < copy.count; ++i) {
        // A rectangle wholly off the surface still takes a slot, with an empty src.
        UiRect src = rect_intersect(copy.rects[i].r, kRegionSurface);
        out[i] = {src, zoom_rect(src, zoom)};
    }
    return copy.count;
}

void scale_copy(const Surface& src, const UiRect& logical, int zoom, uint32_t* dst, int dst_stride) {
    if (zoom < 1) zoom = 1;
    UiRect r = rect_intersect(logical, {0, 0, src.width, src.height});
    for (int y = r.top; y < r.bottom; ++y) {
        const uint32_t* srow = src.pixels + static_cast<int64_t>(y) * src.stride;
        for (int dy = 0; dy < zoom; ++dy) {
            // Logical row 3 at zoom 2 fills rows 6 and 7. Clipping follows the source alone, so
            // dst must be large enough for the scaled area.
            uint32_t* drow = dst + static_cast<int64_t>(y * zoom + dy) * dst_stride;
            for (int x = r.left; x < r.right; ++x) {
                uint32_t p = srow[x];
                uint32_t* d = drow + x * zoom;
                for (int dx = 0; dx < zoom; ++dx) d[dx] = p;
            }
        }
    }
}
