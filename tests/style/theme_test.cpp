/*
 * Tests the GUI theme layer: status colours for each light or dark mode, the table stripe shade
 * taken from the input background, applying a theme to the application palette together with a
 * per-widget style word, and drawing named icons from the icon set in a chosen colour. The
 * apply_theme test changes application-wide state, so it ends by switching back to light.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include "gui/style/icons.hpp"
#include "gui/style/theme.hpp"

namespace kestrova::gui {
namespace {

// Status::ok gives an empty optional rather than a colour pair, in both modes, while expired and
// below_threshold each have their own background and text colour per mode.
TEST(theme, status_colours_follow_the_mode_and_ok_has_none) {
    const auto expired = status_colors(Status::expired, ThemeMode::light);
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->background.name(), "#f8d7da");
    EXPECT_EQ(expired->text.name(), "#842029");
    const auto below = status_colors(Status::below_threshold, ThemeMode::dark);
    ASSERT_TRUE(below);
    EXPECT_EQ(below->background.name(), "#5c4a03");
    EXPECT_EQ(below->text.name(), "#ffe69c");
    EXPECT_EQ(status_colors(Status::expired, ThemeMode::dark)->background.name(), "#5c1e24");
    EXPECT_FALSE(status_colors(Status::ok, ThemeMode::light));
    EXPECT_FALSE(status_colors(Status::ok, ThemeMode::dark));
}

// Light mode lowers the input background's HSV value by about 0.04 and dark mode raises it by
// about 0.08, each within 0.005.
TEST(theme, stripe_is_a_shade_off_the_rows_background) {
    const QColor light = stripe_color(ThemeMode::light);
    const QColor dark = stripe_color(ThemeMode::dark);
    EXPECT_NEAR(light.valueF(), theme_colors(ThemeMode::light).input_bg.valueF() - 0.04, 0.005);
    EXPECT_NEAR(dark.valueF(), theme_colors(ThemeMode::dark).input_bg.valueF() + 0.08, 0.005);
}

TEST(theme, applying_a_theme_sets_the_palette_and_the_style_word_property) {
    apply_theme(ThemeMode::dark);
    EXPECT_EQ(current_theme(), ThemeMode::dark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), theme_colors(ThemeMode::dark).body_bg);
    QPushButton button;
    set_style_word(&button, "outline-secondary");
    EXPECT_EQ(style_word(&button), "outline-secondary");
    apply_theme(ThemeMode::light);
    EXPECT_EQ(std::string(mode_word(current_theme())), "light");
}

// The icon set is found on disk, so this test needs the bootstrap step to have been run before it.
TEST(icons, named_icons_are_drawn_from_the_icon_set_and_unknown_names_give_none) {
    ASSERT_TRUE(icons_dir().has_value()) << "the icon set is installed by scripts/bootstrap";
    const QPixmap pixmap = icon_pixmap("check-circle-fill", QColor("#198754"), 16);
    ASSERT_FALSE(pixmap.isNull());
    // The drawing takes the colour it was given.
    const QImage image = pixmap.toImage();
    // The point a quarter across and half-way down is taken to lie inside the filled shape; each
    // channel may differ from the requested colour by up to 3, which leaves room for smoothing.
    const QColor centre = image.pixelColor(image.width() / 4, image.height() / 2);
    const QColor want("#198754");
    EXPECT_NEAR(centre.red(), want.red(), 3);
    EXPECT_NEAR(centre.green(), want.green(), 3);
    EXPECT_NEAR(centre.blue(), want.blue(), 3);
    EXPECT_TRUE(icon_pixmap("no-such-icon", Qt::black).isNull());
    // A name that climbs out of the icon folder is expected to give a null pixmap, the same as an
    // unknown name.
    EXPECT_TRUE(icon_pixmap("../svg/info-circle", Qt::black).isNull());
}

}  // namespace
}  // namespace kestrova::gui
