#include "gui/style/branding.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QImageReader>
#include <cmath>
#include <set>
#include <string>

#include "core/common/paths.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::branding {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

QString qpath(const std::filesystem::path& path) {
    return QString::fromStdString(path_to_utf8(path));
}

// The pixel's colour is `hex`, give or take what smoothing leaves.
::testing::AssertionResult looks_like(const QImage& image, int x, int y, const char* hex) {
    const QColor got = image.pixelColor(x, y);
    const QColor want(QString::fromLatin1(hex));
    const int off =
        std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                  std::abs(got.blue() - want.blue()), 255 - got.alpha()});
    if (off <= 24) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") is " << got.name(QColor::HexArgb).toStdString()
           << ", not " << hex;
}

IconOptions untiled(bool check, std::optional<bool> disc) {
    IconOptions options;
    options.tile = false;
    options.check = check;
    options.disc = disc;
    return options;
}

TEST(icon_geometry, follows_the_worked_example_for_64_pixels) {
    const int s = detail::SUPERSAMPLE * 64;
    EXPECT_EQ(s, 256);
    EXPECT_EQ(detail::corner_radius(s), 56);
    const double r = detail::mark_radius(s, true);
    EXPECT_DOUBLE_EQ(r, 102.4);
    EXPECT_EQ(detail::check_width(r), 14);
    const auto points = detail::check_points(s / 2.0, s / 2.0, r);
    const double expected[3][2] = {{93.184, 130.048}, {117.76, 154.624}, {166.912, 101.376}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(points[i].x(), expected[i][0], 1e-9) << "point " << i;
        EXPECT_NEAR(points[i].y(), expected[i][1], 1e-9) << "point " << i;
    }
    // Without the tile the mark is larger and a disc sits behind the check.
    const double bare = detail::mark_radius(s, false);
    EXPECT_DOUBLE_EQ(bare, 120.32);
    EXPECT_DOUBLE_EQ(detail::disc_radius(bare), 72.192);
}

TEST(icon_geometry, the_check_is_at_least_as_wide_as_the_supersampling) {
    // 16 pixels: R = 25.6 on the 64-pixel canvas, 0.14 R = 3.58 is cut to 3.
    EXPECT_EQ(detail::check_width(detail::mark_radius(4 * 16, true)), 4);
    EXPECT_EQ(detail::check_width(detail::mark_radius(4 * 32, true)), 7);
}

TEST(icon_geometry, a_swoosh_tapers_from_the_rim_to_the_inside_counter_clockwise) {
    const double cx = 100, cy = 100, r = 50;
    const auto outline = detail::stroke_points(cx, cy, r, 90.0);
    ASSERT_EQ(outline.size(), 2u * 161u);
    const QPointF& outer_start = outline[0];
    const QPointF& inner_start = outline.back();
    const QPointF& outer_end = outline[160];
    const QPointF& inner_end = outline[161];
    // Zero width at both ends: the outline closes to a point there.
    EXPECT_NEAR(QLineF(outer_start, inner_start).length(), 0, 1e-9);
    EXPECT_NEAR(QLineF(outer_end, inner_end).length(), 0, 1e-6);
    // Starts on the rim straight above the centre (90 degrees, y up) ...
    EXPECT_NEAR(outer_start.x(), cx, 1e-9);
    EXPECT_NEAR(outer_start.y(), cy - 0.99 * r, 1e-9);
    // ... and ends 0.7 R from the centre at 90 + 165 = 255 degrees, lower left.
    const double end = 255.0 * M_PI / 180.0;
    EXPECT_NEAR(outer_end.x(), cx + 0.7 * r * std::cos(end), 1e-6);
    EXPECT_NEAR(outer_end.y(), cy - 0.7 * r * std::sin(end), 1e-6);
    // Half-way it is w_max R wide around a centre line at about 0.907 R.
    const QPointF& outer_mid = outline[80];
    const QPointF& inner_mid = outline[2 * 161 - 1 - 80];
    EXPECT_NEAR(QLineF(outer_mid, inner_mid).length(), 0.16 * r, 1e-9);
    const QPointF mid = (outer_mid + inner_mid) / 2;
    EXPECT_NEAR(QLineF(QPointF(cx, cy), mid).length(), 0.907 * r, 0.001 * r);
}

TEST(draw_app_icon, the_tile_has_transparent_corners_and_the_three_colours_in_order) {
    const QImage icon = draw_app_icon(64);
    ASSERT_EQ(icon.size(), QSize(64, 64));
    EXPECT_EQ(icon.format(), QImage::Format_ARGB32);
    for (const QPoint corner : {QPoint(0, 0), QPoint(63, 0), QPoint(0, 63), QPoint(63, 63)}) {
        EXPECT_EQ(icon.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
    }
    // Inside the tile, off the mark: opaque white.
    EXPECT_TRUE(looks_like(icon, 4, 32, "#ffffff"));
    EXPECT_TRUE(looks_like(icon, 32, 60, "#ffffff"));
    // Half-way along each swoosh (angle start + 82.5 degrees, 0.907 R out),
    // R = 25.6 pixels: grey upper right, blue left, orange bottom.
    EXPECT_TRUE(looks_like(icon, 46, 13, BRAND_GREY));
    EXPECT_TRUE(looks_like(icon, 9, 28, BRAND_BLUE));
    EXPECT_TRUE(looks_like(icon, 40, 53, BRAND_ORANGE));
    // The check's knee at (cx - 0.1 R, cy + 0.26 R).
    EXPECT_TRUE(looks_like(icon, 29, 38, BRAND_BLUE));
}

TEST(draw_app_icon, keeps_a_visible_check_at_16_pixels) {
    const QImage icon = draw_app_icon(16);
    ASSERT_EQ(icon.size(), QSize(16, 16));
    EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0);
    // The knee of the check (7.6, 9.7): a 4-pixel line on the 64-pixel canvas
    // is one full pixel here.
    const QColor knee = icon.pixelColor(7, 9);
    EXPECT_GT(knee.blue(), knee.red() + 60) << knee.name().toStdString();
}

TEST(draw_app_icon, the_bare_variants_leave_corners_and_what_is_switched_off_transparent) {
    struct Case {
        const char* name;
        IconOptions options;
        int centre_alpha;  // inside the mark, off the check
        int knee_alpha;    // at the check's knee
    };
    const Case cases[] = {
        {"disc and check", untiled(true, std::nullopt), 255, 255},
        {"bare mark and check", untiled(true, false), 0, 255},
        {"bare mark", untiled(false, false), 0, 0},
        {"disc without check", untiled(false, true), 255, 255},
    };
    for (const Case& c : cases) {
        const QImage icon = draw_app_icon(64, c.options);
        ASSERT_EQ(icon.size(), QSize(64, 64)) << c.name;
        for (const QPoint corner : {QPoint(0, 0), QPoint(63, 0), QPoint(0, 63), QPoint(63, 63)}) {
            EXPECT_EQ(icon.pixelColor(corner).alpha(), 0) << c.name;
        }
        EXPECT_EQ(icon.pixelColor(26, 26).alpha(), c.centre_alpha) << c.name;
        // R = 30.08: the knee lies at (29, 39.8).
        EXPECT_EQ(icon.pixelColor(29, 39).alpha(), c.knee_alpha) << c.name;
    }
    // The disc is white where the check is not, and the mark is the same in all.
    const QImage with_disc = draw_app_icon(64, untiled(true, std::nullopt));
    EXPECT_TRUE(looks_like(with_disc, 26, 26, "#ffffff"));
    EXPECT_EQ(draw_app_icon(64, untiled(false, false)).pixelColor(6, 32),
              with_disc.pixelColor(6, 32));
}

TEST(draw_app_icon, a_size_below_one_gives_a_null_image) {
    EXPECT_TRUE(draw_app_icon(0).isNull());
    EXPECT_TRUE(draw_app_icon(-3).isNull());
    EXPECT_EQ(icon_photo(40).size(), QSize(40, 40));
}

TEST(assets_dir, comes_from_the_environment_then_the_source_tree_when_run_from_the_build) {
    {
        const ScopedEnv env(ASSETS_DIR_ENV, std::nullopt);
        EXPECT_TRUE(detail::runs_from_build());
        EXPECT_TRUE(std::filesystem::is_regular_file(icon_png_path())) << icon_png_path();
        EXPECT_EQ(assets_dir().filename(), "assets");
    }
    const TempDir dir;
    {
        const ScopedEnv env(ASSETS_DIR_ENV, path_to_utf8(dir.path()));
        EXPECT_EQ(icon_png_path(), dir / "icon.png");
        EXPECT_EQ(icon_ico_path(), dir / "icon.ico");
        EXPECT_EQ(wordmark_path(), dir / "tarvik_wordmark.png");
    }
    {
        // A relative folder is taken from the working folder, so messages
        // name full paths.
        const ScopedEnv env(ASSETS_DIR_ENV, "rel/a");
        EXPECT_EQ(assets_dir(), std::filesystem::current_path() / "rel" / "a");
    }
}

TEST(wordmark_photo, is_scaled_down_only_and_absent_without_the_file) {
    const ScopedEnv env(ASSETS_DIR_ENV, std::nullopt);
    struct Case {
        std::optional<int> height;
        QSize size;
    };
    const Case cases[] = {
        {std::nullopt, {224, 46}}, {0, {224, 46}},  {46, {224, 46}}, {100, {224, 46}},
        {23, {112, 23}},           {30, {146, 30}}, {1, {5, 1}},
    };
    for (const Case& c : cases) {
        const auto photo = wordmark_photo(c.height);
        ASSERT_TRUE(photo.has_value()) << c.height.value_or(-1);
        EXPECT_EQ(photo->size(), c.size) << c.height.value_or(-1);
    }

    const TempDir empty;
    const ScopedEnv hidden(ASSETS_DIR_ENV, path_to_utf8(empty.path()));
    EXPECT_FALSE(wordmark_photo().has_value());
    EXPECT_FALSE(wordmark_photo(23).has_value());
}

TEST(wordmark_size, rounds_halves_to_the_even_width) {
    EXPECT_EQ(detail::wordmark_size({5, 2}, 1), QSize(2, 1));        // 2.5 -> 2
    EXPECT_EQ(detail::wordmark_size({7, 2}, 1), QSize(4, 1));        // 3.5 -> 4
    EXPECT_EQ(detail::wordmark_size({224, 46}, 10), QSize(49, 10));  // 48.7
    EXPECT_EQ(detail::wordmark_size({224, 46}, -5), QSize(224, 46));
}

// The committed files are what the program and the installer expect.
TEST(asset_files, hold_the_icon_at_every_windows_size_and_the_wordmark) {
    const ScopedEnv env(ASSETS_DIR_ENV, std::nullopt);

    const QImage png(qpath(icon_png_path()));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(256, 256));
    EXPECT_EQ(png.pixelColor(0, 0).alpha(), 0);
    EXPECT_TRUE(png.hasAlphaChannel());

    // Read back by the toolkit's own ICO reader, independent of our writer.
    QImageReader ico(qpath(icon_ico_path()), "ico");
    ASSERT_TRUE(ico.canRead()) << ico.errorString().toStdString();
    std::set<int> sizes;
    const int count = ico.imageCount();
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(ico.jumpToImage(i));
        const QImage image = ico.read();
        ASSERT_FALSE(image.isNull()) << "entry " << i << ": " << ico.errorString().toStdString();
        EXPECT_EQ(image.width(), image.height());
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << image.width();
        sizes.insert(image.width());
    }
    EXPECT_EQ(count, 7);
    EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 128, 256}));

    const QImage wordmark(qpath(wordmark_path()));
    ASSERT_FALSE(wordmark.isNull());
    EXPECT_EQ(wordmark.size(), QSize(224, 46));
    EXPECT_EQ(wordmark.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(wordmark.pixelColor(223, 45).alpha(), 0);
    // The name is drawn in the brand blue.
    int blue = 0;
    for (int y = 0; y < wordmark.height(); ++y) {
        for (int x = 46; x < wordmark.width(); ++x) {
            if (looks_like(wordmark, x, y, BRAND_BLUE)) ++blue;
        }
    }
    EXPECT_GT(blue, 500);
}

}  // namespace
}  // namespace kestrova::branding
