/*
 * Unit tests for turning page characters into words and rows. They cover grouping words into rows
 * by their tops, label matching that ignores spaces, joining engine characters into words by gap
 * and vertical overlap, and building form rows from glyphs. They also cover counting drawn content
 * and page-covering images, marking repeated overlapping glyphs, and reading and cleaning the
 * line-based output of the second text engine. Most tests are tables of named cases, and each
 * case's name is streamed into its failure message.
 */
#include <gtest/gtest.h>

#include "core/coc_parser/text_extractor.hpp"
#include "core/coc_parser/words.hpp"

namespace kestrova::coc_parser::detail {
namespace {

// Builds a word box 10 points wide and 8 tall at the given left edge and top; the last two fields
// stay default-constructed.
PageWord word(std::string text, double x0, double top) {
    return PageWord{std::move(text), x0, x0 + 10, top, top + 8, {}, {}};
}

// Joins each row with row_text so that the order of rows and of words within them can be compared
// as one vector.
std::vector<std::string> row_texts(const PageRows& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(row_text(r));
    return out;
}

TEST(cluster_rows, chains_steps_of_at_most_three_points) {
    struct Case {
        const char* name;
        std::vector<double> tops;
        std::size_t rows;
    };
    // In the first case the tops span 7.9 points from first to last, yet one row is expected,
    // because each step (2.5, 2.5, 2.9) is at most three. The third case shows that 3.01 is
    // already too far.
    const Case cases[] = {
        {"chain_of_small_steps_is_one_row", {10.0, 12.5, 15.0, 17.9}, 1},
        {"step_of_exactly_three_joins", {10.0, 13.0}, 1},
        {"step_just_over_three_splits", {10.0, 13.01}, 2},
        {"no_words_no_rows", {}, 0},
    };
    for (const auto& c : cases) {
        std::vector<PageWord> words;
        for (double t : c.tops) words.push_back(word("w", 0, t));
        EXPECT_EQ(cluster_rows(words).size(), c.rows) << c.name;
    }
}

TEST(cluster_rows, sorts_each_row_left_to_right_stably) {
    // "b" sits one point lower than the row's other words and still joins them. "b" and "b2" share
    // x0 200, and "b" comes first in the input, so a stable sort must keep "b b2".
    const auto rows = cluster_rows({word("c", 300, 20), word("b", 200, 21), word("a", 100, 20),
                                    word("below", 5, 40), word("b2", 200, 20)});
    EXPECT_EQ(row_texts(rows), (std::vector<std::string>{"a b b2 c", "below"}));
}

TEST(label_test, ignores_blanks_but_not_case) {
    EXPECT_TRUE(starts_with_label("ItemCode: 123", "Item Code:"));
    // Spaces are dropped on both sides before comparing, so "ItemCode:" and "Item Code :" both
    // match the label. The lowercase text fails, so case still matters.
    EXPECT_TRUE(starts_with_label("Item Code : 123", "Item Code:"));
    EXPECT_FALSE(starts_with_label("item code: 123", "Item Code:"));
    EXPECT_FALSE(starts_with_label("Item\tCode: 1", "Item Code:"));
    // compact removes spaces only; the tab survives, which is why the tab-separated label above
    // does not match.
    EXPECT_EQ(compact(" a b\tc "), "ab\tc");
}

// The parameters are ordered left, right, top, bottom, but EngineChar is filled as text, left,
// top, right, bottom. The default vertical span is 100 to 110.
EngineChar ch(std::string text, double left, double right, double top = 100, double bottom = 110) {
    return EngineChar{std::move(text), left, top, right, bottom};
}

std::vector<std::string> texts(const std::vector<PageWord>& words) {
    std::vector<std::string> out;
    for (const auto& w : words) out.push_back(w.text);
    return out;
}

TEST(pdfium_page_words, joins_and_splits_characters) {
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<EngineChar> chars;
        V words;
    };
    // Worked limits: A ends at 15, so B at 17 (gap 2) joins and B at 17.01 splits. B starting at
    // 12.99 splits. The superscript (94 to 98) does not overlap A's 100 to 110, while b at 98 to
    // 108 does. The zero-width x (15 to 15) adds nothing and does not break the word.
    const Case cases[] = {
        {"zero_width_char_is_skipped_and_keeps_the_word",
         {ch("A", 10, 15), ch("x", 15, 15), ch("B", 15, 20)}, V{"AB"}},
        {"generated_blank_splits", {ch("A", 10, 15), ch(" ", 15, 16), ch("B", 16, 20)},
         V{"A", "B"}},
        {"line_break_splits", {ch("A", 10, 15), ch("\r\n", 0, 0), ch("B", 15, 20)}, V{"A", "B"}},
        {"gap_of_two_points_joins", {ch("A", 10, 15), ch("B", 17, 20)}, V{"AB"}},
        {"gap_over_two_points_splits", {ch("A", 10, 15), ch("B", 17.01, 20)}, V{"A", "B"}},
        {"start_far_left_splits", {ch("A", 10, 15), ch("B", 12.99, 20)}, V{"A", "B"}},
        {"superscript_off_the_line_splits",
         {ch("A", 10, 15, 100, 110), ch("2", 15, 18, 94, 98)}, V{"A", "2"}},
        {"slightly_raised_char_joins", {ch("A", 10, 15, 100, 110), ch("b", 15, 18, 98, 108)},
         V{"Ab"}},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(pdfium_page_words(c.chars)), c.words) << c.name;
}

TEST(pdfium_page_words, word_box_grows_from_its_first_character) {
    // The word box is the union of its characters: x0 10 and x1 18, top 98 from b, and bottom 111
    // from b.
    const auto words = pdfium_page_words({ch("A", 10, 15, 100, 110), ch("b", 15, 18, 98, 111)});
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].x0, 10);
    EXPECT_EQ(words[0].x1, 18);
    EXPECT_EQ(words[0].top, 98);
    EXPECT_EQ(words[0].bottom, 111);
}

// Each glyph box is 9 points tall; b defaults to 0.
Glyph glyph(std::string text, double x0, double x1, double top, double b = 0) {
    Glyph g;
    g.text = std::move(text);
    g.box = Box{x0, top, x1, top + 9};
    g.b = b;
    return g;
}

TEST(form_words, splits_at_blanks_and_gaps_and_drops_rotated_characters) {
    ExtractedPage page;
    // "N", "o" and ":" touch, so they form "No:". The blank glyph splits. "1" ends at 30 and "2"
    // starts at 32.5, so they split. Tops between 100 and 101 stay on one row. The X, the only
    // glyph with a nonzero b, is absent from the expected text.
    page.chars = {glyph("N", 10, 15, 100), glyph("o", 15, 20, 100.5), glyph(":", 20, 22, 100),
                  glyph(" ", 22, 25, 100), glyph("1", 25, 30, 101), glyph("2", 32.5, 37, 100),
                  glyph("X", 20, 26, 102, 0.5)};
    const auto rows = page_rows(page);
    EXPECT_EQ(row_texts(rows), (std::vector<std::string>{"No: 1 2"}));
}

TEST(drawn_content, counts_objects_and_page_covering_images) {
    ExtractedPage page;
    page.width = 100;
    page.height = 100;
    EXPECT_FALSE(has_drawn_content(page));
    // Thirty-nine rects are not enough; forty are.
    page.rects = 39;
    EXPECT_FALSE(has_drawn_content(page));
    page.rects = 40;
    EXPECT_TRUE(has_drawn_content(page));
    page.rects = 0;
    // 50 by 100 is 5000 of the page's 10000, exactly half, and that counts. 50 by 99.9 is 4995,
    // which falls below half.
    page.images = {Box{0, 0, 50, 100}};  // exactly half the page
    EXPECT_TRUE(covered_by_image(page));
    page.images = {Box{0, 0, 50, 99.9}};
    EXPECT_FALSE(covered_by_image(page));
}

TEST(doubled_glyphs, merges_only_identical_characters_that_mostly_overlap) {
    auto box = [](double x0, double x1, double top = 100) { return Box{x0, top, x1, top + 9}; };
    struct Case {
        const char* name;
        std::vector<GlyphBox> glyphs;
        std::vector<bool> doubled;
    };
    // The first copy is never marked and later identical copies are. A quarter-point shift still
    // merges. Boxes that only touch, or overlap by 2 of 5 points, do not. A box moved down by 6 of
    // its 9 points does not. Blanks are never marked, and a copy is found even after other glyphs
    // in the content order.
    const Case cases[] = {
        {"filled_and_stroked", {{"1", box(10, 15)}, {"1", box(10, 15)}}, {false, true}},
        {"fake_bold_a_quarter_point_apart", {{"5", box(10, 15)}, {"5", box(10.25, 15.25)}},
         {false, true}},
        {"three_copies", {{"5", box(10, 15)}, {"5", box(10, 15)}, {"5", box(10.3, 15.3)}},
         {false, true, true}},
        {"neighbours_that_touch", {{"1", box(10, 15)}, {"1", box(15, 20)}}, {false, false}},
        {"kerned_neighbours", {{"1", box(10, 15)}, {"1", box(13, 18)}}, {false, false}},
        {"different_characters", {{"1", box(10, 15)}, {"7", box(10, 15)}}, {false, false}},
        {"the_next_line", {{"1", box(10, 15)}, {"1", box(10, 15, 106)}}, {false, false}},
        {"blanks", {{" ", box(10, 15)}, {" ", box(10, 15)}}, {false, false}},
        {"copy_later_in_the_content",
         {{"0", box(10, 15)}, {"3", box(15, 20)}, {"0", box(10.2, 15.2)}, {"3", box(15.2, 20.2)}},
         {false, false, true, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(doubled_glyphs(c.glyphs), c.doubled) << c.name;
}

TEST(second_engine_output, reads_pages_characters_and_blanks) {
    // Header version 1, then P width height, C left top right bottom and a hex code, S for a
    // blank, and E at the end. The S line yields the third character, " ".
    const auto pages = parse_second_engine_output(
        "kestrova-pdftext 1\nP 595 842\nC 10 20 15 29 4e\nC 15 20 20 29 fb01\nS\n"
        "P 100 50.5\nE\n");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].height, 50.5);
    ASSERT_EQ(pages[0].chars.size(), 3u);
    EXPECT_EQ(pages[0].chars[0].text, "N");
    EXPECT_EQ(pages[0].chars[0].right, 15);
    EXPECT_EQ(pages[0].chars[2].text, " ");
    const auto cleaned = clean_engine_chars(pages[0]);
    // The raw character from code fb01 comes out of clean_engine_chars as the two-letter text
    // "fi".
    EXPECT_EQ(cleaned[1].text, "fi");

    EXPECT_TRUE(parse_second_engine_output("kestrova-pdftext 1\nN\nE\n").empty());
    // Rejected inputs: empty text, no E line, version 2, a non-numeric page height, and a non-hex
    // character code.
    for (const char* bad : {"", "kestrova-pdftext 1\nP 1 1\n", "kestrova-pdftext 2\nE\n",
                            "kestrova-pdftext 1\nP 1 x\nE\n", "kestrova-pdftext 1\nP 1 1\nC 1 2 3 4 zz\nE\n"}) {
        EXPECT_THROW(parse_second_engine_output(bad), std::runtime_error) << bad;
    }
}

TEST(second_engine_output, characters_wholly_off_the_page_are_dropped) {
    SecondEnginePage page{100, 100, {}};
    // Page 100 by 100. a ends left of 0 and is dropped; b straddles 0 and is kept; c starts at 100
    // and is dropped. d's top 99 is kept, e's top 100.5 is dropped, and the all-zero blank is
    // kept.
    page.chars = {ch("a", -10, -1, 50, 60), ch("b", -5, 2, 50, 60), ch("c", 100, 105, 50, 60),
                  ch("d", 50, 55, 99, 108), ch("e", 50, 55, 100.5, 108), ch(" ", 0, 0, 0, 0)};
    std::string kept;
    for (const auto& c : clean_engine_chars(page)) kept += c.text;
    EXPECT_EQ(kept, "bd ");
}

}  // namespace
}  // namespace kestrova::coc_parser::detail
