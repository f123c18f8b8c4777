/*
 * Exercises drawing, clipping, dirty rectangles, zoomed presenting and PNG saving by painting into
 * small pixel buffers and comparing the results. The drawing calls take no surface argument: they
 * use a global target and palette, which a TestTarget sets up for as long as it lives. Colours
 * handed to them keep red in the low byte while stored pixels keep it in the high one, so the
 * tests convert before comparing. invalidate() and present() share one global dirty list, which
 * the tests using it empty first so that leftovers are not counted.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/toolkit/png.h"
#include "ui/toolkit/surface.h"

namespace {

// Owns the pixels and the Surface that the drawing functions write to. Grey 0x777777 marks a pixel
// nobody painted; no palette entry equals it, since the three channels of an entry differ. Entry 4
// is 0x040506, and ix(4) gives it as pixel 0x060504, so swapped channels show up.
struct TestTarget {
    std::vector<uint32_t> px;
    Surface s;
    TestTarget(int w = 40, int h = 30) : px(static_cast<size_t>(w) * h, 0x777777) {
        surface_init(&s, px.data(), w, h);
        set_target(&s);
        uint32_t pal[kPaletteSize];
        for (int i = 0; i < kPaletteSize; ++i) pal[i] = 0x010000u * i + 0x000100u * (i + 1) + (i + 2);
        set_palette(pal);
    }
    // Detaches the global target, which would otherwise keep pointing at s and px after they are
    // gone.
    ~TestTarget() { set_target(nullptr); }
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * s.width + x]; }
    uint32_t ix(int i) const { return pixel_from_colour(palette_colour(i)); }
};

std::vector<DirtyRect> rects(const DirtyList& l) { return std::vector<DirtyRect>(l.rects, l.rects + l.count); }

bool same(const UiRect& a, const UiRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

TEST(Surface, ColoursAreStoredAsRgbPixels) {
    EXPECT_EQ(pixel_from_colour(0x00332211u), 0x00112233u);
    EXPECT_EQ(colour_from_pixel(0x00112233u), 0x00332211u);
}

TEST(Surface, FillRectClipsToTargetAndClipRect) {
    TestTarget t;
    // Right and bottom are exclusive: after clipping, columns 0 to 2 and rows 0 to 1 are painted.
    fill_rect(-5, -5, 3, 2, 4);
    EXPECT_EQ(t.at(0, 0), t.ix(4));
    EXPECT_EQ(t.at(2, 1), t.ix(4));
    EXPECT_EQ(t.at(3, 1), 0x777777u);
    EXPECT_EQ(t.at(2, 2), 0x777777u);
    push_clip(10, 10, 12, 12);
    // 0x0000FF is red here, because colours keep red in the low byte; it reads back as pixel
    // 0xFF0000.
    fill_rect_rgb(0, 0, 40, 30, 0x0000FF);
    pop_clip();
    EXPECT_EQ(t.at(10, 10), 0xFF0000u);
    EXPECT_EQ(t.at(11, 11), 0xFF0000u);
    EXPECT_EQ(t.at(12, 11), 0x777777u);
    EXPECT_EQ(t.at(9, 10), 0x777777u);
    fill_rect(30, 30, 20, 20, 1);  // inverted: nothing
    fill_rect(0, 29, 40, 40, 99);  // unknown palette index: black
    EXPECT_EQ(t.at(5, 29), 0u);
}

TEST(Surface, FrameCornersBelongToTheLastPair) {
    struct Case {
        bool first_last;
        int top_right, bottom_left;
    };
    static const Case kCases[] = {{true, 5, 5}, {false, 6, 6}};
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.first_last);
        TestTarget t;
        // The frame covers columns 2 to 9 and rows 3 to 7. Colour 5 draws top and left, 6 bottom
        // and right; the flag decides only the two corners where the pairs meet, (9, 3) and (2,
        // 7).
        draw_frame({2, 3, 10, 8}, 5, 6, k.first_last);
        EXPECT_EQ(t.at(9, 3), t.ix(k.top_right));
        EXPECT_EQ(t.at(2, 7), t.ix(k.bottom_left));
        EXPECT_EQ(t.at(2, 3), t.ix(5));
        EXPECT_EQ(t.at(9, 7), t.ix(6));
        EXPECT_EQ(t.at(5, 3), t.ix(5));
        EXPECT_EQ(t.at(9, 5), t.ix(6));
        EXPECT_EQ(t.at(5, 5), 0x777777u);  // inside untouched
        EXPECT_EQ(t.at(10, 5), 0x777777u);  // right edge exclusive
    }
}

TEST(Surface, WellIsTwoFrames) {
    TestTarget t;
    // The outer frame uses colours 28 and 27, the inner one, a pixel further in, 29 and 3. The
    // inside is left alone.
    draw_well({0, 0, 10, 10});
    EXPECT_EQ(t.at(0, 0), t.ix(28));
    EXPECT_EQ(t.at(9, 9), t.ix(27));
    EXPECT_EQ(t.at(1, 1), t.ix(29));
    EXPECT_EQ(t.at(8, 8), t.ix(3));
    EXPECT_EQ(t.at(2, 2), 0x777777u);
}

TEST(Surface, ClipStackNestsAndSurvivesDeepNesting) {
    TestTarget t;
    // Each clip is one pixel narrower on all sides, so the last one starts at (11, 11) and the
    // fill cannot reach (10, 10).
    for (int i = 0; i < 12; ++i) push_clip(i, i, 40 - i, 30 - i);
    fill_rect_rgb(0, 0, 40, 30, 0x0000FF);
    EXPECT_EQ(t.at(11, 11), 0xFF0000u);
    EXPECT_EQ(t.at(10, 10), 0x777777u);
    // Pops of pushes beyond the saved depth keep the narrower clip: never wider than asked.
    for (int i = 0; i < 4; ++i) pop_clip();
    // Had the four pops widened the clip to that of the eighth push, which starts at (7, 7), this
    // fill would have painted (10, 10).
    fill_rect_rgb(0, 0, 40, 30, 0x00FF00);
    EXPECT_EQ(t.at(10, 10), 0x777777u);
    pop_clip();  // back to the clip of the first seven pushes
    fill_rect_rgb(0, 0, 40, 30, 0x00FF00);
    EXPECT_EQ(t.at(6, 6), 0x00FF00u);
    EXPECT_EQ(t.at(5, 5), 0x777777u);
    // Seven of these undo real pushes; the other three find the stack empty and must not take the
    // depth below 0.
    for (int i = 0; i < 10; ++i) pop_clip();  // extra pops are harmless
    EXPECT_EQ(t.s.clip_depth, 0);
    fill_rect_rgb(0, 0, 40, 30, 0x00FF00);
    EXPECT_EQ(t.at(0, 0), 0x00FF00u);
}

TEST(Surface, CheckerboardBlackensEveryOtherPixel) {
    TestTarget t;
    dim_checkerboard({3, 4, 9, 8});
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            bool inside = x >= 3 && x < 9 && y >= 4 && y < 8;
            // The pattern follows surface coordinates, not the rectangle's corner: (3, 4) has the
            // odd sum 7 and stays, (4, 4) turns black.
            uint32_t expect = inside && ((x + y) & 1) == 0 ? 0u : 0x777777u;
            ASSERT_EQ(t.at(x, y), expect) << x << "," << y;
        }
}

TEST(DirtyList, MergeRules) {
    DirtyList l{};
    dirty_add(&l, 5, 5, 5, 10, 0);  // empty
    dirty_add(&l, 5, 5, 3, 10, 0);  // inverted
    EXPECT_EQ(l.count, 0);

    dirty_add(&l, 0, 0, 10, 10, 1);
    dirty_add(&l, 2, 2, 4, 4, 1);  // contained, quick: nothing changes
    ASSERT_EQ(l.count, 1);
    EXPECT_EQ(l.rects[0].quick, 1);
    dirty_add(&l, 2, 2, 4, 4, 0);  // contained, full: the container becomes full
    ASSERT_EQ(l.count, 1);
    EXPECT_EQ(l.rects[0].quick, 0);

    DirtyList m{};
    dirty_add(&m, 0, 0, 2, 2, 0);
    dirty_add(&m, 50, 50, 60, 60, 1);
    dirty_add(&m, 4, 4, 6, 6, 1);
    // Touches nothing in the next request, so it has to survive that merge.
    dirty_add(&m, 100, 0, 110, 10, 1);
    // A quick request covering the first and third absorbs them and inherits the full flag.
    dirty_add(&m, 0, 0, 8, 8, 1);
    auto r = rects(m);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(same(r[0].r, {50, 50, 60, 60}));  // survivors keep their order
    EXPECT_TRUE(same(r[1].r, {100, 0, 110, 10}));
    EXPECT_TRUE(same(r[2].r, {0, 0, 8, 8}));
    EXPECT_EQ(r[2].quick, 0);
    // Absorbing only quick ones stays quick.
    dirty_add(&m, 40, 40, 70, 70, 1);
    EXPECT_EQ(m.rects[m.count - 1].quick, 1);
}

TEST(DirtyList, ThirtyThirdRectangleMergesWhereItGrowsLeast) {
    DirtyList l{};
    // Fills the list with separate 10 x 10 squares, 10 pixels apart, so none of them merge on the
    // way in.
    for (int i = 0; i < 32; ++i) dirty_add(&l, i * 20, 0, i * 20 + 10, 10, 1);
    ASSERT_EQ(l.count, 32);
    // Overlaps nothing; closest to rectangle 5 (x 100..110): the union grows it by 10 x 10.
    dirty_add(&l, 105, 12, 110, 20, 1);
    ASSERT_EQ(l.count, 32);
    EXPECT_TRUE(same(l.rects[5].r, {100, 0, 110, 20}));
    // The union is marked full although both of its parts were quick.
    EXPECT_EQ(l.rects[5].quick, 0);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(l.rects[i].quick, i == 5 ? 0 : 1) << i;
    // A tie goes to the first: equally far from rectangles 0 and 1.
    DirtyList t{};
    for (int i = 0; i < 32; ++i) dirty_add(&t, i * 20, 0, i * 20 + 10, 10, 1);
    // Either union grows by 60 pixels: 16 x 10 from rectangle 0, or x 14 to 30 from rectangle 1,
    // against 100 before.
    dirty_add(&t, 14, 0, 16, 10, 1);
    EXPECT_TRUE(same(t.rects[0].r, {0, 0, 16, 10}));
    EXPECT_TRUE(same(t.rects[1].r, {20, 0, 30, 10}));
}

TEST(DirtyList, WholeSurfaceRemovesEverything) {
    DirtyList* g = dirty_list();
    // The list is global and outlives each test, so it is emptied here and again at the end.
    g->count = 0;
    invalidate_quick(300, 40, 310, 50);
    invalidate(kRegionLogo);
    invalidate(10, 10, 20, 20);
    invalidate(kRegionSurface);
    ASSERT_EQ(g->count, 1);
    EXPECT_TRUE(same(g->rects[0].r, kRegionSurface));
    EXPECT_EQ(g->rects[0].quick, 0);
    // Lies inside the whole-surface rectangle, which is already full, so the list stays as it is.
    invalidate(1, 1, 3, 3);
    EXPECT_EQ(g->count, 1);
    g->count = 0;
}

TEST(Present, ZoomCopyRectangles) {
    struct Case {
        UiRect logical;
        int zoom;
        UiRect window;
    };
    static const Case kCases[] = {
        {{1, 1, 2, 2}, 3, {3, 3, 6, 6}},
        {{1, 1, 2, 2}, 1, {1, 1, 2, 2}},
        {{0, 0, 784, 490}, 2, {0, 0, 1568, 980}},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.zoom);
        EXPECT_TRUE(same(zoom_rect(k.logical, k.zoom), k.window));
    }
    // A window area maps back to whole logical pixels covering it, clipped to the surface.
    EXPECT_TRUE(same(window_rect_to_logical({4, 4, 7, 7}, 3), {1, 1, 3, 3}));
    // Edges on block boundaries add no extra pixel. In the case above, 4 / 3 rounds down to 1 and
    // 7 / 3 rounds up to 3.
    EXPECT_TRUE(same(window_rect_to_logical({3, 3, 6, 6}, 3), {1, 1, 2, 2}));
    EXPECT_TRUE(same(window_rect_to_logical({-4, 0, 5000, 5000}, 2), {0, 0, 784, 490}));
}

TEST(Present, PaintsEveryDirtyRectangleOnceAndEmptiesTheList) {
    dirty_list()->count = 0;
    // present() writes one entry for each dirty rectangle, so the array has room for a full list.
    CopyRect out[kDirtyCapacity];
    int painted = 0;
    auto paint = [](void* user, const DirtyRect&) { ++*static_cast<int*>(user); };
    EXPECT_EQ(present(3, paint, &painted, out), 0);
    EXPECT_EQ(painted, 0);
    invalidate(1, 1, 2, 2);
    invalidate_quick(300, 40, 310, 50);
    int n = present(3, paint, &painted, out);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(painted, 2);
    EXPECT_EQ(dirty_list()->count, 0);
    EXPECT_TRUE(same(out[0].src, {1, 1, 2, 2}));
    EXPECT_TRUE(same(out[0].dst, {3, 3, 6, 6}));
    // The zoom of 3 scales the position as well as the size: 300 becomes 900 and 40 becomes 120.
    EXPECT_TRUE(same(out[1].dst, {900, 120, 930, 150}));
}

TEST(Present, ScaleCopyMakesSquareBlocks) {
    uint32_t src_px[4 * 2] = {1, 2, 3, 4, 5, 6, 7, 8};
    Surface src;
    surface_init(&src, src_px, 4, 2);
    std::vector<uint32_t> dst(12 * 6, 0);
    // The block lands at its source position times the zoom, so source columns 1 and 2 fill
    // columns 3 to 8. Pixel (7, 4) comes from source (2, 1), which is 7. The last argument is the
    // row length in pixels.
    scale_copy(src, {1, 0, 3, 2}, 3, dst.data(), 12);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) {
            uint32_t expect = (x >= 3 && x < 9) ? src_px[(y / 3) * 4 + x / 3] : 0;
            ASSERT_EQ(dst[y * 12 + x], expect) << x << "," << y;
        }
}

TEST(Png, SavedSurfaceReadsBack) {
    uint32_t px[3 * 2] = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0};
    Surface s;
    surface_init(&s, px, 3, 2);
    std::string path = ::testing::TempDir() + "zav_png_roundtrip.png";
    ASSERT_TRUE(save_surface_png(s, path.c_str()));
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
    // Must be set before PNG_IMAGE_SIZE, which depends on it: three bytes a pixel make 3 * 2 * 3 =
    // 18 bytes, red first.
    img.format = PNG_FORMAT_RGB;
    ASSERT_EQ(img.width, 3u);
    ASSERT_EQ(img.height, 2u);
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
    for (int i = 0; i < 6; ++i) {
        uint32_t got = (rgb[i * 3] << 16) | (rgb[i * 3 + 1] << 8) | rgb[i * 3 + 2];
        EXPECT_EQ(got, px[i]) << i;
    }
    std::remove(path.c_str());
    // A folder that does not exist makes saving return false.
    EXPECT_FALSE(save_surface_png(s, (::testing::TempDir() + "no/such/folder/x.png").c_str()));
}
