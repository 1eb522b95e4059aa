/*
 * Checks the window's pure helper functions with tables of inputs and expected results, with no
 * widget shown: where a child window is centred, what geometry the window opens with, how a
 * dropped path list is split, and which result rows are shown in which order. Each case carries a
 * name or input that is printed when its expectation fails. The small row builder supplies results
 * that differ only in item, days left and status.
 */
#include <gtest/gtest.h>

#include "gui/window/results_rows.hpp"
#include "gui/window_support.hpp"

namespace kestrova::gui {
namespace {

TEST(centered_position, centres_over_the_parent_and_stays_on_screen) {
    struct Case {
        const char* name;
        int px, py, pw, ph, w, h, sw, sh;
        std::pair<int, int> want;
    };
    const Case cases[] = {
        {"centred", 100, 100, 400, 300, 200, 100, 1920, 1080, {200, 200}},
        {"rounds down, then clamps at 0", 0, 0, 101, 101, 300, 100, 1920, 1080, {0, 0}},
        {"parent beyond the right edge", 1900, 100, 400, 300, 200, 100, 1920, 1080, {1720, 200}},
        {"larger than the screen", 0, 0, 800, 600, 2000, 1200, 1920, 1080, {0, 0}},
        {"odd difference rounds down", 0, 0, 101, 101, 100, 100, 1920, 1080, {0, 0}},
        {"negative difference rounds down", 300, 300, 101, 101, 300, 100, 1920, 1080, {200, 300}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(centered_position(c.px, c.py, c.pw, c.ph, c.w, c.h, c.sw, c.sh), c.want) << c.name;
    }
}

TEST(initial_geometry, keeps_a_saved_size_that_fits_else_computes_the_default) {
    // Passing the length through unchanged tests the layout at 100 % scale.
    const auto unscaled = [](double length) { return static_cast<int>(length); };
    struct Case {
        const char* saved;
        int sw, sh;
        const char* want;
    };
    const Case cases[] = {
        {"1100x720+50+40", 1920, 1080, "1100x720+50+40"},
        {"150x720+0+0", 1920, 1080, "1100x720+410+120"},
        {"garbage", 1920, 1080, "1100x720+410+120"},
        {"3000x720+0+0", 1920, 1080, "1100x720+410+120"},
        {"1100x720-5+10", 1920, 1080, "1100x720+410+120"},
        {"", 1280, 720, "1100x630+90+30"},
        {"201x201+3+4", 1280, 720, "201x201+3+4"},
        {"200x500+3+4", 1280, 720, "1100x630+90+30"},
        {"", 300, 200, "260x110+20+30"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(initial_geometry(c.saved, c.sw, c.sh, unscaled), c.want) << c.saved;
    }
    // At 150 % the default grows with the scale.
    const auto scaled = [](double length) { return static_cast<int>(length * 1.5); };
    // Scaling 1100x720 by 1.5 gives 1650x1080, placed at (2880 - 1650) / 2 = 615 and (1620 - 1080)
    // / 3 = 180.
    EXPECT_EQ(initial_geometry("", 2880, 1620, scaled), "1650x1080+615+180");
}

TEST(dropped_paths, splits_the_list_notation) {
    EXPECT_EQ(dropped_paths("{C:/My CoCs/a.pdf} C:/b.pdf"),
              (std::vector<std::string>{"C:/My CoCs/a.pdf", "C:/b.pdf"}));
    // Outside braces any whitespace, newlines included, separates paths, so an unbraced name with
    // a space splits in two.
    EXPECT_EQ(dropped_paths("  /a.pdf\n/b c.pdf  "), (std::vector<std::string>{"/a.pdf", "/b", "c.pdf"}));
    EXPECT_EQ(dropped_paths("{/unterminated path.pdf"),
              (std::vector<std::string>{"/unterminated path.pdf"}));
    EXPECT_TRUE(dropped_paths("   ").empty());
}

// Builds a row with serial "SN-" plus the item and sets an expiry date only when days left are
// given.
ResultRow row(std::string item, std::optional<int> days, Status status = Status::ok) {
    ResultRow r;
    r.item = std::move(item);
    r.days_left = days;
    if (days) r.expiry_date = Date{std::chrono::year{2026} / 12 / 16};
    r.serial = "SN-" + r.item;
    r.status = status;
    return r;
}

TEST(visible_rows, sorts_numbers_with_missing_ones_last_and_reverses_the_whole_order) {
    const std::vector<ResultRow> rows = {row("a", 45), row("b", std::nullopt), row("c", -12, Status::expired),
                                         row("d", 0, Status::below_threshold), row("e", std::nullopt)};
    // Ascending by days puts -12, 0 and 45 first, as rows 2, 3 and 0, with the rows lacking a
    // number after them.
    EXPECT_EQ(visible_rows(rows, "", false, ResultColumn::days, false), (std::vector<std::size_t>{2, 3, 0, 1, 4}));
    // Descending: the rows without a number first, still in the pipeline's order.
    EXPECT_EQ(visible_rows(rows, "", false, ResultColumn::days, true), (std::vector<std::size_t>{1, 4, 0, 3, 2}));
    EXPECT_EQ(visible_rows(rows, "", false, std::nullopt, false), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    // Setting the third argument keeps only rows 2 and 3, the expired and below-threshold ones.
    EXPECT_EQ(visible_rows(rows, "", true, std::nullopt, false), (std::vector<std::size_t>{2, 3}));
    // The filter is trimmed, case-blind and spans neighbouring fields, not the dates.
    EXPECT_EQ(visible_rows(rows, "  SN-C ", false, std::nullopt, false), (std::vector<std::size_t>{2}));
    // "d sn-d" matches only because the item and the serial are searched as neighbouring text.
    EXPECT_EQ(visible_rows(rows, "d sn-d", false, std::nullopt, false), (std::vector<std::size_t>{3}));
    EXPECT_EQ(visible_rows(rows, "expired", false, std::nullopt, false), (std::vector<std::size_t>{2}));
    // The expiry date is not searched, so a date fragment matches no row.
    EXPECT_EQ(visible_rows(rows, "12/2026", false, std::nullopt, false).size(), 0u);
}

}  // namespace
}  // namespace kestrova::gui
