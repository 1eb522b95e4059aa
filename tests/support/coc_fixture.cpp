/*
 * Builds synthetic certificate-of-conformity PDFs for tests, along with the values a reader should
 * get back from them. A CocFixture describes the document; header_field_rows and body_rows turn it
 * into RowSpec rows, layout_coc places those rows on FixturePage pages with page breaks, table
 * decoration and footers, and write_pages draws the pages with cairo as text, glyph outlines or
 * one raster per page. expected_document builds the same rows again without any page layout and
 * parses them the way a reader is expected to, so a test can compare what was read against it. The
 * file also supplies the leak-checker suppressions.
 */
#include "support/coc_fixture.hpp"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>

// Fontconfig, which cairo asks for the fonts, keeps a few patterns in caches that
// it frees only in FcFini. Calling FcFini from a test process is unsafe (other
// libraries in the process use fontconfig until exit), so the leak checker of
// sanitizer builds is told to ignore fontconfig's own allocations instead. The
// function is looked up by the sanitizer runtime; without it, it is unused.
// The window tests that run on a real X display also load D-Bus (the toolkit's
// desktop integration), which keeps one message buffer it never frees; and
// OpenSSL keeps the TLS state of an update download that a test leaves running
// in its background thread when the process ends.
extern "C" const char* __lsan_default_suppressions() {
    // Each suppression is a "leak:" entry on its own line, and the runtime matches it against the
    // module that made the allocation.
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libcrypto.so\n";
}

namespace kestrova::testing {

namespace fs = std::filesystem;

namespace {

// Column positions of the certificate, in points from the left edge.
constexpr double LEFT_X = 40;         // labels, item rows, material rows, "Batch No."
constexpr double RIGHT_X = 320;       // the second field of a two-field row
constexpr double SUP_X = 150;         // "Sup. Batch No." column
constexpr double VENDOR_X = 330;      // "Vendor" column
constexpr double EXPIRY_X = 480;      // "Exp. Date" column
constexpr double TABLE_INSET = 34;    // batch table rules start and end this far from the edges
constexpr double FOOTER_MARGIN = 28;  // footer baseline above the bottom edge

// Colours of the certificate's decoration.
constexpr double ORANGE[3] = {0.93, 0.55, 0.16};
constexpr double BAR_BLUE[3] = {0.76, 0.85, 0.96};

// ---------------------------------------------------------------- rows ------

// One printed row: its texts share the baseline given when the row is placed.
struct RowSpec {
    // Kind steers layout: a material row asks for room for its table heading as well, table_head
    // and batch rows are gathered into a TableRun for decoration, and a row of any other kind
    // closes the current run.
    enum class Kind { header, item_start, item, material, table_head, batch };
    Kind kind = Kind::item;
    std::vector<FixtureText> texts;  // y left 0, set when placed
    double gap_before = 0;           // extra space above the row, in rows
};

// The text starts with a baseline of 0, which place later replaces, and it takes the fixture's
// font size.
FixtureText cell(double x, std::string text, const CocFixture& f, bool bold = false) {
    return FixtureText{x, 0, std::move(text), f.font_size, 0, bold};
}

// A field whose value is empty is left out completely, label included. With together set, both
// fields share one row, the right one at RIGHT_X, and no row is added when both values are empty;
// otherwise each field that is present gets its own row at LEFT_X, left before right. Example:
// serial "SN-1", an empty fabrication date and together false give the single row "Serial Number:
// SN-1".
void add_two_field_rows(std::vector<RowSpec>& rows, const CocFixture& f, RowSpec::Kind kind,
                        const std::string& left_label, const std::string& left_value,
                        const std::string& right_label, const std::string& right_value,
                        bool together) {
    std::vector<FixtureText> left;
    std::vector<FixtureText> right;
    if (!left_value.empty()) {
        left.push_back(cell(LEFT_X, left_label + " " + left_value, f));
    }
    if (!right_value.empty()) {
        right.push_back(cell(together ? RIGHT_X : LEFT_X, right_label + " " + right_value, f));
    }
    if (together) {
        left.insert(left.end(), right.begin(), right.end());
        if (!left.empty()) {
            rows.push_back(RowSpec{kind, left, 0});
        }
        return;
    }
    if (!left.empty()) {
        rows.push_back(RowSpec{kind, left, 0});
    }
    if (!right.empty()) {
        rows.push_back(RowSpec{kind, right, 0});
    }
}

// The field rows of the header block, from the first field row to the
// "Hereby is certified ..." row.
std::vector<RowSpec> header_field_rows(const CocFixture& f) {
    std::vector<RowSpec> rows;
    add_two_field_rows(rows, f, RowSpec::Kind::header, "Document No:", f.doc_no, "Document Date:",
                       f.doc_date, true);
    add_two_field_rows(rows, f, RowSpec::Kind::header, "Customer No:", f.customer, "PO:", f.po, true);
    for (const std::string& line : f.extra_header_lines) {
        rows.push_back(RowSpec{RowSpec::Kind::header, {cell(LEFT_X, line, f)}, 0});
    }
    // The certification sentence always closes the header, with half a row of extra space above
    // it; expected_document parses the header only down to this row.
    rows.push_back(RowSpec{
        RowSpec::Kind::header,
        {cell(LEFT_X,
              "Hereby is certified that the items listed below conform to the purchase order.", f)},
        0.5});
    return rows;
}

// For each item this yields a bold item-code row, the qty, description and version rows (each
// skipped when its value is empty), and the serial/fabrication and work-order/expiry pairs. Then,
// for each material, it yields a bold material row with 0.4 rows of extra space, a bold table
// heading, and one row per batch.
std::vector<RowSpec> body_rows(const CocFixture& f) {
    using Kind = RowSpec::Kind;
    std::vector<RowSpec> rows;
    for (const FixtureItem& item : f.items) {
        // rows keeps growing across items, so only the fixture's very first item gets no extra
        // space; each later item code has 0.8 rows above it.
        rows.push_back(RowSpec{Kind::item_start,
                               {cell(LEFT_X, "Item Code: " + item.item_code, f, true)},
                               rows.empty() ? 0.0 : 0.8});
        auto single = [&](const std::string& label, const std::string& value) {
            if (!value.empty()) {
                rows.push_back(RowSpec{Kind::item, {cell(LEFT_X, label + " " + value, f)}, 0});
            }
        };
        single("Qty:", item.qty);
        single("Item Description:", item.description);
        single("Item Version:", item.version);
        add_two_field_rows(rows, f, Kind::item, "Serial Number:", item.serial, "Fabrication Date:",
                           item.fabrication, item.serial_with_fabrication);
        add_two_field_rows(rows, f, Kind::item, "Work Order:", item.work_order, "Exp Date:",
                           item.exp_date, item.work_order_with_exp);
        for (const FixtureMaterial& material : item.materials) {
            std::string material_row = material.code;
            if (!material.description.empty()) {
                material_row += " " + material.description;
            }
            rows.push_back(RowSpec{Kind::material, {cell(LEFT_X, material_row, f, true)}, 0.4});
            rows.push_back(RowSpec{Kind::table_head,
                                   {cell(LEFT_X, "Batch No.", f, true),
                                    cell(SUP_X, "Sup. Batch No.", f, true),
                                    cell(VENDOR_X, "Vendor", f, true),
                                    cell(EXPIRY_X, "Exp. Date", f, true)},
                                   0});
            for (const FixtureBatch& batch : material.batches) {
                RowSpec row{Kind::batch, {}, 0};
                // Empty cells are skipped, so a batch whose cells are all empty still adds a row,
                // just one with no texts.
                const std::pair<double, const std::string*> cells[] = {
                    {LEFT_X, &batch.batch_no},
                    {SUP_X, &batch.sup_batch},
                    {VENDOR_X, &batch.vendor},
                    {EXPIRY_X, &batch.expiry}};
                for (const auto& [x, text] : cells) {
                    if (!text->empty()) {
                        row.texts.push_back(cell(x, *text, f));
                    }
                }
                rows.push_back(std::move(row));
            }
        }
    }
    return rows;
}

// Each text is taken by value, so the RowSpec stays unchanged and can be placed again; only the
// baseline is set.
void place(FixturePage& page, const RowSpec& row, double baseline) {
    for (FixtureText text : row.texts) {
        text.y = baseline;
        page.texts.push_back(std::move(text));
    }
}

// Draws the header block from the top of the page; returns the baseline of the
// first body row.
double place_header(FixturePage& page, const CocFixture& f) {
    // A logo is a 44-point-square picture at the top left, and it moves the company name and
    // address 54 points to the right. The first field row sits 1.8 row spacings under the title's
    // baseline at 94, later rows are (1 + gap_before) spacings apart, and the body starts 1.8
    // spacings lower still. Example with spacing 14 and two field rows: 119.2, 133.2, then the
    // certification row at 154.2, and the body at 179.4.
    if (f.logo) {
        page.images.push_back(FixtureImage{LEFT_X, 24, 44, 44});
    }
    const double text_x = f.logo ? LEFT_X + 54 : LEFT_X;
    page.texts.push_back(FixtureText{text_x, 40, "TARVIK INDUSTRIAL, S.A.", 11, 0, true});
    page.texts.push_back(
        FixtureText{text_x, 56, "Parque Empresarial Norte, Nave 12 - 28700 Madrid", 8, 0, false});
    page.texts.push_back(FixtureText{LEFT_X, 94, "CERTIFICATE OF CONFORMITY", 14, 0, true});
    double y = 94 + f.row_spacing * 1.8;
    bool first = true;
    for (const RowSpec& row : header_field_rows(f)) {
        if (!first) {
            y += f.row_spacing * (1 + row.gap_before);
        }
        first = false;
        place(page, row, y);
    }
    return y + f.row_spacing * 1.8;
}

// Gives the "page n of m" footer in the chosen form; Footer::none returns an empty string, and
// layout_coc adds no footer text for that.
std::string footer_text(const CocFixture& f, int n, int m) {
    const std::string ns = std::to_string(n);
    const std::string ms = std::to_string(m);
    switch (f.footer) {
        case Footer::normal:
            return "Página  " + ns + "  de  " + ms;
        case Footer::upper:
            return "PÁGINA  " + ns + "  DE  " + ms;
        case Footer::no_accent:
            return "Pagina  " + ns + "  de  " + ms;
        case Footer::none:
            return {};
        case Footer::custom: {
            std::string text = f.custom_footer;
            // Every {n} is replaced first and then every {m}. The search resumes after the
            // inserted value, so a value is never scanned again; "{n}/{m}" with n 2 and m 5
            // becomes "2/5".
            for (const auto& [key, value] : {std::pair{std::string("{n}"), ns}, {"{m}", ms}}) {
                for (std::size_t at = text.find(key); at != std::string::npos;
                     at = text.find(key, at + value.size())) {
                    text.replace(at, key.size(), value);
                }
            }
            return text;
        }
    }
    // Reached only for a value outside the enumerators handled above.
    return {};
}

// Table decoration for the rows of one batch table on one page.
struct TableRun {
    std::vector<double> baselines;
    bool starts_with_head = false;
};

// Rules run from TABLE_INSET to the page width minus TABLE_INSET, but are kept at least 1 point
// long. Each row's box starts 0.72 row spacings above its baseline and ends 0.28 below it, so n
// rows get n + 1 orange rules. Example: spacing 14 and baseline 200 give a box from 189.92 to
// 203.92.
void decorate(FixturePage& page, const CocFixture& f, const TableRun& run) {
    if (run.baselines.empty()) {
        return;
    }
    const double left = TABLE_INSET;
    const double right = std::max(left + 1, f.page_width - TABLE_INSET);
    // A row's box: the baseline sits a little below its middle so that the rules
    // keep clear of ascenders and descenders alike.
    auto row_top = [&](double baseline) { return baseline - f.row_spacing * 0.72; };
    if (f.header_bars && run.starts_with_head) {
        page.rects.push_back(FixtureRect{left, row_top(run.baselines.front()), right - left,
                                         f.row_spacing, BAR_BLUE[0], BAR_BLUE[1], BAR_BLUE[2], true});
    }
    if (f.colored_borders) {
        const double top = row_top(run.baselines.front());
        page.lines.push_back(FixtureLine{left, top, right, top, ORANGE[0], ORANGE[1], ORANGE[2]});
        for (double baseline : run.baselines) {
            const double bottom = row_top(baseline) + f.row_spacing;
            page.lines.push_back(
                FixtureLine{left, bottom, right, bottom, ORANGE[0], ORANGE[1], ORANGE[2]});
        }
    }
}

// ------------------------------------------------------- expected values ---

// Blank-separated words; runs of blanks separate like one.
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') {
            ++i;
        }
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ') {
            ++j;
        }
        if (j > i) {
            words.emplace_back(text.substr(i, j - i));
        }
        i = j;
    }
    return words;
}

std::string join(const std::vector<std::string>& words, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            out += sep;
        }
        out += words[i];
    }
    return out;
}

// A printed text as the reader gets it back: words joined with single blanks.
std::string as_read(std::string_view text) { return join(split_words(text), " "); }

// The row text of printed texts: left to right, words joined with single blanks.
std::string row_text(std::vector<FixtureText> texts) {
    std::stable_sort(texts.begin(), texts.end(),
                     [](const FixtureText& a, const FixtureText& b) { return a.x < b.x; });
    std::string out;
    for (const FixtureText& t : texts) {
        const std::string words = as_read(t.text);
        if (words.empty()) {
            continue;
        }
        if (!out.empty()) {
            out += ' ';
        }
        out += words;
    }
    return out;
}

// Example: "24/11/2026" gives 24 November 2026, while "31/02/2026" has the right shape, fails ok()
// and throws invalid_argument.
Date day_first(const std::string& text) {
    static const std::regex shape(R"(\d{2}/\d{2}/\d{4})");
    if (!std::regex_match(text, shape)) {
        throw std::invalid_argument("not a dd/mm/yyyy date: " + text);
    }
    const Date date{std::chrono::year{std::stoi(text.substr(6, 4))},
                    std::chrono::month{static_cast<unsigned>(std::stoi(text.substr(3, 2)))},
                    std::chrono::day{static_cast<unsigned>(std::stoi(text.substr(0, 2)))}};
    if (!date.ok()) {
        throw std::invalid_argument("no calendar date: " + text);
    }
    return date;
}

// Returns capture group 1 of the first match, so every pattern passed in needs a group; the regex
// is compiled again on each call.
std::optional<std::string> search(const char* pattern, const std::string& text) {
    std::smatch m;
    if (std::regex_search(text, m, std::regex(pattern))) {
        return m[1].str();
    }
    return std::nullopt;
}

std::optional<Date> search_date(const char* pattern, const std::string& text) {
    if (auto found = search(pattern, text)) {
        return day_first(*found);
    }
    return std::nullopt;
}

// substr clamps at the end of the text, so a text shorter than the prefix just compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Text with no colon gives an empty string; otherwise the rest of the text after the colon is
// normalised to single blanks.
std::string after_first_colon(const std::string& text) {
    const auto colon = text.find(':');
    return colon == std::string::npos ? std::string() : as_read(text.substr(colon + 1));
}

// The patterns allow any number of blanks, including none, between the label words and before the
// value; a work order value stops at a blank or a '|'.
constexpr const char* SERIAL_RE = R"(Serial\s*Number\s*:\s*(\S+))";
constexpr const char* FABRICATION_RE = R"(Fabrication\s*Date:\s*(\d{2}/\d{2}/\d{4}))";
constexpr const char* WORK_ORDER_RE = R"(Work\s*Order\s*:\s*([^\s|]+))";
constexpr const char* EXP_RE = R"(Exp\s*Date:\s*(\d{2}/\d{2}/\d{4}))";

// The item fields read from the item's printed rows, in their printed order.
void read_item_rows(CocItem& item, const std::vector<RowSpec>& rows) {
    for (const RowSpec& row : rows) {
        const std::string text = row_text(row.texts);
        if (starts_with(text, "Item Description:")) {
            item.description = after_first_colon(text);
        } else if (starts_with(text, "Item Version:")) {
            item.version = after_first_colon(text);
        } else if (starts_with(text, "Serial Number")) {
            auto serial = search(SERIAL_RE, text);
            // When the pattern finds nothing, everything after the first colon is used instead.
            item.serial_number = serial ? *serial : after_first_colon(text);
            if (auto date = search_date(FABRICATION_RE, text)) {
                item.fabrication_date = date;
            }
        } else if (starts_with(text, "Fabrication Date:")) {
            item.fabrication_date = search_date(FABRICATION_RE, text);
        } else if (starts_with(text, "Work Order")) {
            item.work_order = search(WORK_ORDER_RE, text);
            if (auto date = search_date(EXP_RE, text)) {
                item.exp_date = date;
            }
        } else if (starts_with(text, "Exp Date:")) {
            item.exp_date = search_date(EXP_RE, text);
        }
    }
}

// Copies how a reader is expected to split a batch row. The first word is the batch number, a
// final dd/mm/yyyy word is the expiry, and the other words go to supplier batch or vendor
// depending on which column printed them. Example: {"20451871", "L 2231", "Aluminios del Norte
// S.L.", "30/06/2028"} gives supplier batch "L 2231" ("L2231" when ocr is set, since OCR joins
// without blanks) and vendor "Aluminios del Norte S.L.".
Batch read_batch(const FixtureBatch& printed, bool ocr) {
    // Every word with the side of the supplier/vendor boundary it falls on: the
    // batch number and supplier batch columns lie left of it, vendor and expiry
    // right of it.
    struct Word {
        std::string text;
        bool sup_side;
    };
    std::vector<Word> words;
    const std::pair<const std::string*, bool> cells[] = {
        {&printed.batch_no, true}, {&printed.sup_batch, true}, {&printed.vendor, false},
        {&printed.expiry, false}};
    for (const auto& [text, sup_side] : cells) {
        for (std::string& w : split_words(*text)) {
            words.push_back(Word{std::move(w), sup_side});
        }
    }
    Batch batch;
    // All cells empty: the batch number stays empty, and expected_document drops such a batch.
    if (words.empty()) {
        return batch;
    }
    batch.batch_no = words.front().text;
    words.erase(words.begin());
    static const std::regex date_shape(R"(\d{2}/\d{2}/\d{4})");
    if (!words.empty() && std::regex_match(words.back().text, date_shape)) {
        batch.expiry_date = day_first(words.back().text);
        words.pop_back();
    }
    std::vector<std::string> sup;
    std::vector<std::string> vendor;
    for (Word& w : words) {
        (w.sup_side ? sup : vendor).push_back(std::move(w.text));
    }
    if (!sup.empty()) {
        batch.sup_batch_no = join(sup, ocr ? "" : " ");
    }
    if (!vendor.empty()) {
        batch.vendor = join(vendor, " ");
    }
    return batch;
}

// ------------------------------------------------------------ drawing ------

struct CairoDeleter {
    // The overload is chosen by pointer type, so one deleter serves both unique_ptr aliases.
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;

// Turns any cairo status other than success into a runtime_error that carries cairo's own message.
void check(cairo_status_t status, const std::string& what) {
    if (status != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error(what + ": " + cairo_status_to_string(status));
    }
}

constexpr double PI = 3.14159265358979323846;

// A small coloured picture: a blue field, an orange disc and a white band. It
// stands for a logo or a photo; its content does not matter, only that it is a
// raster image with colour.
SurfacePtr make_picture(double w_pt, double h_pt) {
    // The picture gets 2 pixels per point, clamped to 1..4000 on each side, so a 44-point logo
    // becomes 88 by 88 pixels; RGB24 has no alpha, so the picture is fully opaque.
    const int w = std::clamp(static_cast<int>(std::lround(w_pt * 2)), 1, 4000);
    const int h = std::clamp(static_cast<int>(std::lround(h_pt * 2)), 1, 4000);
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
    CairoPtr cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 0.10, 0.30, 0.62);
    cairo_paint(cr.get());
    cairo_set_source_rgb(cr.get(), ORANGE[0], ORANGE[1], ORANGE[2]);
    cairo_arc(cr.get(), w * 0.5, h * 0.5, std::min(w, h) * 0.32, 0, 2 * PI);
    cairo_fill(cr.get());
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_set_line_width(cr.get(), std::max(1.0, std::min(w, h) * 0.08));
    cairo_move_to(cr.get(), 0, h);
    cairo_line_to(cr.get(), w, 0);
    cairo_stroke(cr.get());
    // The status is checked before the flush, so any drawing failure turns into an exception here.
    check(cairo_status(cr.get()), "drawing a picture");
    cairo_surface_flush(surface.get());
    return surface;
}

void draw_text(cairo_t* cr, const FixtureText& t, const std::string& family, bool outlines) {
    if (t.text.empty()) {
        return;
    }
    // Save and restore keep this text's font, colour and transform from carrying over to the next
    // text.
    cairo_save(cr);
    cairo_select_font_face(cr, family.c_str(), CAIRO_FONT_SLANT_NORMAL,
                           t.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, t.size);
    cairo_set_source_rgb(cr, t.r, t.g, t.b);
    cairo_translate(cr, t.x, t.y);
    if (t.angle_deg != 0) {
        // Rotation is about the text's own origin on the baseline; with cairo's y axis pointing
        // down, a positive angle turns clockwise on the page.
        cairo_rotate(cr, t.angle_deg * PI / 180);
    }
    if (!outlines) {
        cairo_move_to(cr, 0, 0);
        cairo_show_text(cr, t.text.c_str());
    } else {
        // One filled path per glyph, as browsers print letters: many path objects
        // and no text object at all.
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        // Shapes at the origin of the translated space; cairo allocates the glyph array, which is
        // released below with cairo_glyph_free.
        check(cairo_scaled_font_text_to_glyphs(cairo_get_scaled_font(cr), 0, 0, t.text.c_str(),
                                               static_cast<int>(t.text.size()), &glyphs, &count,
                                               nullptr, nullptr, nullptr),
              "shaping '" + t.text + "'");
        for (int i = 0; i < count; ++i) {
            // Starting a new path for each glyph gives one fill, and so one path object, per
            // letter.
            cairo_new_path(cr);
            cairo_glyph_path(cr, &glyphs[i], 1);
            cairo_fill(cr);
        }
        cairo_glyph_free(glyphs);
    }
    cairo_restore(cr);
}

// Draws a page's content in points onto `cr` (already scaled for rasters).
void draw_content(cairo_t* cr, const FixturePage& page, const std::string& family, bool outlines) {
    // Images, then rectangles, then lines, then texts are drawn in that order, so the heading bars
    // lie beneath the rules and all texts end up on top.
    for (const FixtureImage& image : page.images) {
        if (image.w <= 0 || image.h <= 0) {
            continue;
        }
        SurfacePtr picture = make_picture(image.w, image.h);
        cairo_save(cr);
        cairo_translate(cr, image.x, image.y);
        // Maps the picture's pixels back to the image's size in points.
        cairo_scale(cr, image.w / cairo_image_surface_get_width(picture.get()),
                    image.h / cairo_image_surface_get_height(picture.get()));
        cairo_set_source_surface(cr, picture.get(), 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    for (const FixtureRect& rect : page.rects) {
        cairo_set_source_rgb(cr, rect.r, rect.g, rect.b);
        cairo_rectangle(cr, rect.x, rect.y, rect.w, rect.h);
        if (rect.fill) {
            cairo_fill(cr);
        } else {
            cairo_set_line_width(cr, 0.75);
            cairo_stroke(cr);
        }
    }
    for (const FixtureLine& line : page.lines) {
        cairo_set_source_rgb(cr, line.r, line.g, line.b);
        cairo_set_line_width(cr, 0.75);
        cairo_move_to(cr, line.x0, line.y0);
        cairo_line_to(cr, line.x1, line.y1);
        cairo_stroke(cr);
    }
    for (const FixtureText& text : page.texts) {
        draw_text(cr, text, family, outlines);
    }
}

// Draws the page onto a white RGB24 raster at dpi/72 pixels per point, then paints that raster
// onto the PDF page, so the page holds one picture and no text. Example: a 595.276-point width at
// 150 dpi gives ceil(1240.16) = 1241 pixels, and the scale back of 595.276/1241 makes the raster
// fill the page exactly.
void draw_as_image(cairo_t* pdf, const FixturePage& page, const std::string& family, int dpi) {
    const double scale = dpi / 72.0;
    const int w = std::max(1, static_cast<int>(std::ceil(page.width * scale)));
    const int h = std::max(1, static_cast<int>(std::ceil(page.height * scale)));
    SurfacePtr raster(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
    check(cairo_surface_status(raster.get()), "making a page raster");
    {
        // The inner scope destroys the context before the raster is flushed and used as a source.
        CairoPtr cr(cairo_create(raster.get()));
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_paint(cr.get());
        cairo_scale(cr.get(), scale, scale);
        draw_content(cr.get(), page, family, false);
        check(cairo_status(cr.get()), "rasterising a page");
    }
    cairo_surface_flush(raster.get());
    cairo_save(pdf);
    cairo_scale(pdf, page.width / w, page.height / h);
    cairo_set_source_surface(pdf, raster.get(), 0, 0);
    cairo_paint(pdf);
    cairo_restore(pdf);
}

}  // namespace

// ------------------------------------------------------------- public -------

CocFixture sample_coc() {
    // Two items, each with two materials; the second item repeats an O-ring material and one of
    // its batches from the first item, and several batches leave the supplier batch, the vendor or
    // both empty. All other settings keep their CocFixture defaults.
    CocFixture f;
    FixtureItem first;
    first.item_code = "4410021";
    first.description = "Hydraulic pump housing assembly";
    first.version = "C";
    first.serial = "SN-2611-0042";
    first.fabrication = "24/11/2026";
    first.work_order = "WO-58213";
    first.exp_date = "24/11/2029";
    first.materials = {
        {"1002345",
         "Aluminium alloy bar 6082-T6",
         {{"20451871", "L 2231", "Aluminios del Norte S.L.", "30/06/2028"},
          {"20451872", "L 2232", "Aluminios del Norte S.L.", "30/06/2028"},
          {"3318220", "", "", "15/03/2028"}}},
        {"1004410",
         "Nitrile O-ring 32x2.5",
         {{"5527104", "NB-88341", "Sealtech Components", "01/09/2027"},
          {"5527105", "", "Sealtech Components", "01/09/2027"},
          {"61200457", "NB-88342", "", "12/10/2027"}}}};

    FixtureItem second;
    second.item_code = "4410022";
    second.description = "Hydraulic pump cover";
    second.version = "B";
    second.serial = "SN-2611-0043";
    second.fabrication = "25/11/2026";
    second.work_order = "WO-58214";
    second.exp_date = "25/11/2029";
    second.materials = {
        {"1002346",
         "Stainless steel screw M6x20",
         {{"71002233", "P 4471", "Fijaciones Levante S.A.", "31/12/2030"},
          {"71002234", "P 4472", "Fijaciones Levante S.A.", "31/12/2030"},
          {"71002235", "P 4473", "Fijaciones Levante S.A.", "31/12/2030"},
          {"71002236", "", "", "31/12/2030"}}},
        {"1004410",
         "Nitrile O-ring 32x2.5",
         {{"5527104", "NB-88341", "Sealtech Components", "01/09/2027"},
          {"88812", "", "", "28/02/2028"}}}};

    f.items = {first, second};
    return f;
}

// The header text is rebuilt from the company name, address, title and each field row's row_text,
// and the four header fields are taken from it by regex; any one of them missing throws
// invalid_argument. The result depends only on the rows, not on page layout, so page breaks,
// footers and extra_texts do not change what is expected.
CocDocument expected_document(const CocFixture& fixture, Source source) {
    const bool ocr = source == Source::ocr;
    // The header as the reader joins it: page 1's rows down to "Hereby ...".
    std::string header = "TARVIK INDUSTRIAL, S.A.\nParque Empresarial Norte, Nave 12 - 28700 Madrid\n"
                         "CERTIFICATE OF CONFORMITY";
    for (const RowSpec& row : header_field_rows(fixture)) {
        header += '\n' + row_text(row.texts);
    }
    auto field = [&](const char* name, const char* pattern) {
        auto value = search(pattern, header);
        if (!value) {
            throw std::invalid_argument(std::string("the fixture's header has no ") + name);
        }
        return *value;
    };
    CocDocument doc;
    doc.doc_no = field("Document No", R"(Document\s*No:\s*(\S+))");
    doc.customer = field("Customer No", R"(Customer\s*No:\s*(\S+))");
    doc.po = field("PO", R"(PO:\s*(\S+))");
    doc.doc_date = day_first(field("Document Date", R"(Document\s*Date:\s*(\d{2}/\d{2}/\d{4}))"));
    doc.source = source;

    for (const FixtureItem& printed : fixture.items) {
        CocItem item;
        item.item_code = as_read(printed.item_code);
        // A copy holding only this item, with no materials, so that body_rows returns just the
        // item's own field rows for read_item_rows.
        CocFixture one = fixture;
        one.items = {printed};
        one.items.front().materials.clear();
        std::vector<RowSpec> rows = body_rows(one);
        read_item_rows(item, rows);
        for (const FixtureMaterial& m : printed.materials) {
            Material material;
            const std::vector<std::string> words =
                split_words(m.code + " " + m.description);
            if (!words.empty()) {
                material.code = words.front();
                material.description =
                    join(std::vector<std::string>(words.begin() + 1, words.end()), " ");
            }
            for (const FixtureBatch& b : m.batches) {
                Batch batch = read_batch(b, ocr);
                if (!batch.batch_no.empty()) {
                    material.batches.push_back(std::move(batch));
                }
            }
            item.materials.push_back(std::move(material));
        }
        doc.items.push_back(std::move(item));
    }
    return doc;
}

std::vector<FixturePage> layout_coc(const CocFixture& f) {
    using Kind = RowSpec::Kind;
    const std::vector<RowSpec> rows = body_rows(f);
    // Example: page height 841.89 and spacing 14 give a footer at 813.89 and a last body baseline
    // of 785.89.
    const double footer_y = f.page_height - FOOTER_MARGIN;
    // The last baseline a body row may take: two rows clear of the footer.
    const double last_y = footer_y - 2 * f.row_spacing;

    std::vector<FixturePage> pages;
    FixturePage page;
    double y = 0;
    int count = 0;
    TableRun run;

    // Only the first page gets the header, unless header_on_every_page is set; every other page
    // starts its body at 40 plus the font size.
    auto start_page = [&] {
        page = FixturePage{};
        page.width = f.page_width;
        page.height = f.page_height;
        const bool header = pages.empty() || f.header_on_every_page;
        y = header ? place_header(page, f) : 40 + f.font_size;
        count = 0;
        run = TableRun{};
    };
    auto end_page = [&] {
        decorate(page, f, run);
        pages.push_back(std::move(page));
    };
    // Whether `n` more rows, the first after `gap` rows of space, fit on the page.
    auto fits = [&](int n, double gap) {
        // count is the number of rows already on the page. A fixed rows_per_page, when positive,
        // takes precedence over measuring. Example: y 700, gap 0.4, n 2 and spacing 14 need 733.6
        // to be at most last_y.
        if (count == 0) {
            return true;  // a page always takes at least one row, however small
        }
        if (f.rows_per_page > 0) {
            return count + n <= f.rows_per_page;
        }
        return y + f.row_spacing * (gap + n) <= last_y;
    };

    start_page();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const RowSpec& row = rows[i];
        // A material row keeps its table heading on the same page.
        const int needed = row.kind == Kind::material ? 2 : 1;
        if (!fits(needed, row.gap_before)) {
            // Ending the page decorates its open run; a table that continues on the next page
            // starts a new run there.
            end_page();
            start_page();
        }
        // The first row of a page sits on the start baseline, and its gap_before is ignored.
        if (count > 0) {
            y += f.row_spacing * (1 + row.gap_before);
        }
        place(page, row, y);
        ++count;
        if (row.kind == Kind::table_head || row.kind == Kind::batch) {
            if (run.baselines.empty()) {
                run.starts_with_head = row.kind == Kind::table_head;
            }
            run.baselines.push_back(y);
        } else {
            // Any row other than a table row closes the run; decorate returns at once when the run
            // is empty.
            decorate(page, f, run);
            run = TableRun{};
        }
    }
    end_page();

    // Footers are added once all pages exist, so the page total m is known; each footer sits 30
    // points left of the page centre, one point larger than the body text.
    const int total = static_cast<int>(pages.size());
    for (int n = 1; n <= total; ++n) {
        const std::string text = footer_text(f, n, total);
        if (!text.empty()) {
            pages[static_cast<std::size_t>(n - 1)].texts.push_back(
                FixtureText{f.page_width / 2 - 30, footer_y, text, f.font_size + 1, 0, false});
        }
    }
    for (const FixtureText& extra : f.extra_texts) {
        // pages always holds at least one page here, since end_page runs once after the loop even
        // when there are no rows; all extra texts go on the first page.
        pages.front().texts.push_back(extra);
    }
    return pages;
}

void write_coc(const CocFixture& fixture, const fs::path& pdf) {
    write_pages(layout_coc(fixture), pdf, fixture.render, fixture.image_dpi, fixture.font_family);
}

void write_pages(const std::vector<FixturePage>& pages, const fs::path& pdf, Render render,
                 int image_dpi, const std::string& font_family) {
    // The dpi is checked only when pages are rasterised; the other render modes ignore it.
    if (render == Render::image && (image_dpi < 10 || image_dpi > 1200)) {
        throw std::invalid_argument("image_dpi must lie within 10..1200, not " +
                                    std::to_string(image_dpi));
    }
    // With no pages, the file starts at A4 size in points.
    const double first_w = pages.empty() ? 595.276 : pages.front().width;
    const double first_h = pages.empty() ? 841.89 : pages.front().height;
    SurfacePtr surface(cairo_pdf_surface_create(pdf.c_str(), first_w, first_h));
    check(cairo_surface_status(surface.get()), "creating " + pdf.string());
    // A fixed date keeps the output the same from run to run.
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE,
                                   "2026-01-01T00:00:00");
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, "Fixture");
    {
        CairoPtr cr(cairo_create(surface.get()));
        for (const FixturePage& page : pages) {
            // Each page sets its own size before it is drawn; cairo_show_page then emits it, and
            // the status is checked after every page.
            cairo_pdf_surface_set_size(surface.get(), page.width, page.height);
            if (render == Render::image) {
                draw_as_image(cr.get(), page, font_family, image_dpi);
            } else {
                draw_content(cr.get(), page, font_family, render == Render::outlines);
            }
            cairo_show_page(cr.get());
            check(cairo_status(cr.get()), "drawing " + pdf.string());
        }
    }
    // The context is destroyed first, and finishing writes out the file, so only the status
    // checked after it confirms the PDF was written.
    cairo_surface_finish(surface.get());
    check(cairo_surface_status(surface.get()), "writing " + pdf.string());
}

}  // namespace kestrova::testing
