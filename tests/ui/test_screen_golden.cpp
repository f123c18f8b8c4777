// The default main screen drawn whole, compared pixel by pixel with the reviewed picture in
// tests/ui/golden/main-screen.png. A new picture is always written to the test temp folder.
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "screen_rig.h"
#include "ui/toolkit/png.h"

namespace {

std::string golden_path() {
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/golden/main-screen.png";
}

// The picture as 0x00RRGGBB pixels; empty when it can't be read.
std::vector<uint32_t> read_png(const std::string& path, int* width, int* height) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    std::vector<uint32_t> out(image.width * image.height);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    return out;
}

TEST(ScreenGolden, DefaultMainScreen) {
    ScreenRig rig;  // a fresh sequence at 120 BPM, no samples, the built-in theme
    invalidate(kRegionSurface);
    main_window_present(&rig.mw);
    screen_paint_over(kRegionSurface);
    const Surface* bb = back_buffer();
    std::string out = ::testing::TempDir() + "zav_main_screen.png";
    ASSERT_TRUE(save_surface_png(*bb, out.c_str()));
    std::printf("main screen: %s\n", out.c_str());

    int w = 0, h = 0;
    std::vector<uint32_t> golden = read_png(golden_path(), &w, &h);
    ASSERT_FALSE(golden.empty()) << "no picture at " << golden_path();
    ASSERT_EQ(w, kSurfaceWidth);
    ASSERT_EQ(h, kSurfaceHeight);
    int differing = 0, first_x = -1, first_y = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((bb->pixels[y * bb->stride + x] & 0xFFFFFFu) != golden[y * w + x]) {
                if (differing++ == 0) {
                    first_x = x;
                    first_y = y;
                }
            }
    EXPECT_EQ(differing, 0) << "first at (" << first_x << ", " << first_y << "); see " << out;
}

}  // namespace
