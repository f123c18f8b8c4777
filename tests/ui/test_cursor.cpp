// The cursor pictures the program draws itself for the shapes the system has none of.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ui/toolkit/cursor.h"

namespace {

// The ids that must have a picture. The last test names the same three, so a change here needs the
// same change there.
const CursorId kDrawn[] = {kCursorHelp, kCursorUpArrow, kCursorPen};

std::vector<uint32_t> pixels_of(const CursorArt& art) {
    std::vector<uint32_t> px(static_cast<size_t>(art.width * art.height));
    cursor_art_pixels(art, px.data());
    return px;
}

TEST(CursorArt, EachDrawnCursorHasAShapeThatPointsWithAnInkedPixel) {
    for (CursorId id : kDrawn) {
        SCOPED_TRACE(static_cast<int>(id));
        const CursorArt* art = cursor_art(id);
        // An assertion that stops the test, because the lines below read through the pointer.
        ASSERT_NE(art, nullptr);
        ASSERT_GT(art->width, 0);
        ASSERT_GT(art->height, 0);
        ASSERT_LE(art->width, kCursorArtMax);
        ASSERT_LE(art->height, kCursorArtMax);
        int black = 0, white = 0;
        for (int y = 0; y < art->height; ++y) {
            // Each row must be exactly as long as the width; checked first, so that the column
            // loop stays inside the string.
            ASSERT_EQ(static_cast<int>(std::strlen(art->rows[y])), art->width) << "row " << y;
            for (int x = 0; x < art->width; ++x) {
                char c = art->rows[y][x];
                ASSERT_TRUE(c == '#' || c == 'o' || c == '.') << "row " << y << " column " << x;
                black += c == '#';
                white += c == 'o';
            }
        }
        // an outlined shape: black edges around a white body, visible on dark and light screens
        EXPECT_GT(black, 10);
        EXPECT_GT(white, 10);
        ASSERT_GE(art->hot_x, 0);
        ASSERT_LT(art->hot_x, art->width);
        ASSERT_GE(art->hot_y, 0);
        ASSERT_LT(art->hot_y, art->height);
        std::vector<uint32_t> px = pixels_of(*art);
        // Pixels lie row by row: in a picture 16 wide, the hot spot (3, 2) is pixel 2 * 16 + 3 =
        // 35. The top byte is the alpha, and 0xFF is opaque.
        EXPECT_EQ(px[static_cast<size_t>(art->hot_y * art->width + art->hot_x)] >> 24, 0xFFu) << "hot spot on ink";
        // Opaque black, opaque white or fully clear; a half transparent pixel fails.
        for (size_t i = 0; i < px.size(); ++i)
            ASSERT_TRUE(px[i] == 0xFF000000u || px[i] == 0xFFFFFFFFu || px[i] == 0u) << i;
    }
}

TEST(CursorArt, TheDrawnShapesDifferFromEachOther) {
    for (size_t a = 0; a < std::size(kDrawn); ++a)
        for (size_t b = a + 1; b < std::size(kDrawn); ++b) {
            const CursorArt &x = *cursor_art(kDrawn[a]), &y = *cursor_art(kDrawn[b]);
            // The sizes are compared as well, since a 4 by 6 and a 6 by 4 picture hold equally
            // many pixels and could match as plain lists.
            bool same = x.width == y.width && x.height == y.height && pixels_of(x) == pixels_of(y);
            EXPECT_FALSE(same) << kDrawn[a] << " and " << kDrawn[b];
        }
}

TEST(CursorArt, TheSystemDrawsTheOthers) {
    // Goes through each id, so one added later is expected to have no picture until it is named
    // here.
    for (int id = 0; id < kCursorCount; ++id) {
        bool drawn = id == kCursorHelp || id == kCursorUpArrow || id == kCursorPen;
        EXPECT_EQ(cursor_art(static_cast<CursorId>(id)) != nullptr, drawn) << id;
    }
}

}  // namespace
