// The plot's drawing seam, the same cases against the platform's back end
// (cairo on Linux, GDI on Windows): where a line, an outline, a fill and
// text land, clipping, and a picture that cannot be written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "plot_canvas.h"
#include "png_read.h"

namespace {

// Written as read_png gives pixels, 0x00RRGGBB, so they compare directly with Picture::at.
constexpr std::uint32_t white = 0xFFFFFF, black = 0x000000, red = 0xFF0000, blue = 0x0000FF;

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    // Rows lie one after another from the top, so in a picture 40 wide (3, 5) is index 203.
    // Nothing checks the range: the tests that look at fixed points assert the pixel count first.
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

std::string temp_file(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

// Takes the steps through a real PNG file and back, so a test sees what the back end wrote. The
// checks are EXPECT because gtest's ASSERT needs a function that returns void; after a failure the
// picture may therefore be empty.
Picture draw(int width, int height, const std::function<void(PlotCanvas&)>& steps)
{
    std::string path = temp_file("plot_canvas_test.png");
    std::string reason;
    Picture p;
    EXPECT_TRUE(write_plot_picture(path, PictureFormat::Png, width, height, steps, reason)) << reason;
    p.pixels = read_png(path, p.width, p.height);
    std::remove(path.c_str());
    EXPECT_EQ(p.width, width);
    EXPECT_EQ(p.height, height);
    return p;
}

TEST(PlotCanvas, LinesOutlinesAndFillsLandOnThePixelsCairoGivesThem)
{
    Picture p = draw(40, 30, [](PlotCanvas& c) {
        c.paint({1, 1, 1});
        c.set_colour({0, 0, 0});
        c.set_line_width(1);
        // A line of width 1 centred on y 5.5 covers 5.0 to 6.0, exactly row 5. Centred on 5 it
        // would straddle rows 4 and 5.
        c.move_to(2, 5.5); // a line on row 5, columns 2 to 11
        c.line_to(12, 5.5);
        c.stroke();
        c.rectangle(20.5, 2.5, 9, 9); // an outline of columns and rows 20..29, 2..11
        c.stroke();
        c.set_colour({1, 0, 0});
        c.rectangle(2, 15, 10, 5); // columns 2..11, rows 15..19
        c.fill();
    });
    ASSERT_EQ(p.pixels.size(), 40u * 30u);
    EXPECT_EQ(p.at(0, 0), white);
    EXPECT_EQ(p.at(3, 5), black);
    EXPECT_EQ(p.at(10, 5), black);
    EXPECT_EQ(p.at(6, 4), white);
    EXPECT_EQ(p.at(6, 6), white);
    EXPECT_EQ(p.at(20, 2), black);
    EXPECT_EQ(p.at(29, 11), black);
    EXPECT_EQ(p.at(25, 7), white); // an outline is not filled
    EXPECT_EQ(p.at(30, 7), white);
    EXPECT_EQ(p.at(2, 15), red);
    EXPECT_EQ(p.at(11, 19), red);
    EXPECT_EQ(p.at(12, 17), white);
    EXPECT_EQ(p.at(6, 20), white);
}

TEST(PlotCanvas, DrawingStaysInsideTheClipUntilUnclipped)
{
    Picture p = draw(30, 30, [](PlotCanvas& c) {
        c.paint({1, 1, 1});
        // Leaves columns and rows 10 to 19 open, so the blue fill of the whole picture shows at
        // (15, 15) but not at (22, 15).
        c.clip_to(10, 10, 10, 10);
        c.set_colour({0, 0, 1});
        c.rectangle(0, 0, 30, 30);
        c.fill();
        c.unclip();
        c.set_colour({1, 0, 0});
        // Column 5 lies outside the old clip, so red there proves that unclip took effect.
        c.rectangle(0, 25, 30, 5);
        c.fill();
    });
    ASSERT_EQ(p.pixels.size(), 30u * 30u);
    EXPECT_EQ(p.at(15, 15), blue);
    EXPECT_EQ(p.at(5, 5), white);
    EXPECT_EQ(p.at(22, 15), white);
    EXPECT_EQ(p.at(5, 27), red);
}

TEST(PlotCanvas, TextStandsOnItsBaselineFromItsStartAndAdvancesWithItsLength)
{
    double one = 0, three = 0;
    Picture p = draw(120, 40, [&](PlotCanvas& c) {
        c.paint({1, 1, 1});
        c.set_colour({0, 0, 0});
        c.set_font_size(14);
        one = c.text_advance("M");
        three = c.text_advance("MMM");
        c.show_text(20, 30, "MMM");
    });
    EXPECT_GT(one, 4);
    EXPECT_NEAR(three, 3 * one, 2);
    // The starting values lie outside the 120 by 40 picture, so the first inked pixel replaces
    // them all; bottom still at -1 means nothing was drawn.
    int left = 1000, bottom = -1, top = 1000;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.at(x, y) != white) {
                left = std::min(left, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(bottom, 0) << "no text drawn";
    // The text starts at x 20; the range leaves room for a smoothed edge and for the blank margin
    // before the letter.
    EXPECT_GE(left, 19);
    EXPECT_LE(left, 22);
    EXPECT_LE(bottom, 30); // M has no descender
    EXPECT_GT(bottom, 26);
    EXPECT_LT(top, 22);
}

TEST(PlotCanvas, APictureThatCannotBeWrittenSaysWhyAndLeavesNoFile)
{
    std::string path = temp_file("no such folder/plot.png");
    std::string reason;
    EXPECT_FALSE(write_plot_picture(path, PictureFormat::Png, 20, 20, [](PlotCanvas& c) { c.paint({1, 1, 1}); },
                                    reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(std::filesystem::exists(path));

    // Runs just where the back end has no SVG: the call must then refuse and leave no file behind.
    if (!plot_format_supported(PictureFormat::Svg)) {
        std::string svg = temp_file("plot_canvas_test.svg");
        EXPECT_FALSE(write_plot_picture(svg, PictureFormat::Svg, 20, 20, [](PlotCanvas&) {}, reason));
        EXPECT_FALSE(std::filesystem::exists(svg));
    }
}

} // namespace
