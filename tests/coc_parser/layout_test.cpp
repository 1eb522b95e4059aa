/*
 * Tests the layout stage of certificate reading on hand-built rows of positioned words. The stage
 * splits pages into a header text and body rows, drops and counts page footers, refuses missing
 * pages, reads header fields, items, materials and batch tables, and repairs digits that OCR
 * confused with letters. The helpers give words a fixed geometry: 6 points per character, and
 * every word on one line with top 100 and bottom 110. This lets a test set column positions
 * exactly. page() stacks the standard header, the body and an optional footer, and describe()
 * flattens results into strings. refusal_of turns CocParseError messages into strings, so each
 * refusal text is compared word for word.
 */
#include "core/coc_parser/layout.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/coc_parser/model.hpp"

namespace {

using namespace kestrova;
using namespace kestrova::coc_parser;
using namespace kestrova::coc_parser::detail;

// One word at x0 on a line at top 100, 6 points wide per character.
PageWord word(std::string text, double x0 = 20) {
    PageWord w;
    // The width is taken from the text before the move on the next line empties it. For example,
    // "Batch" at 20 ends at 20 + 6 * 5 = 50.
    w.x1 = x0 + 6.0 * static_cast<double>(text.size());
    w.text = std::move(text);
    w.x0 = x0;
    w.top = 100;
    w.bottom = 110;
    return w;
}

// A row from (x0, text) pairs.
Row words(std::initializer_list<std::pair<double, std::string>> items) {
    Row row;
    // Words keep the order in which they are given and are not sorted by x0.
    for (const auto& [x0, text] : items) row.push_back(word(text, x0));
    return row;
}

// A row whose blank-separated words are laid out left to right from x = 20.
Row line(std::string_view text) {
    Row row;
    double x = 20;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        // Runs of blanks give empty pieces, which are skipped, so "Kit  " yields the single word
        // "Kit".
        if (end > start) {
            row.push_back(word(std::string(text.substr(start, end - start)), x));
            // Each word starts 4 points after the previous one ends. "Item Code:" becomes "Item"
            // at 20–44 and "Code:" at 48–78.
            x = row.back().x1 + 4;
        }
        // This steps past the blank. After the last word, end equals the size, so start becomes
        // size + 1 and the loop stops.
        start = end + 1;
    }
    return row;
}

std::vector<Row> lines(std::initializer_list<std::string_view> texts) {
    std::vector<Row> rows;
    for (auto t : texts) rows.push_back(line(t));
    return rows;
}

// These are four header rows, and the last one begins "Hereby is certified". The tests below treat
// that row as the end of the header: removing it sends the page's header rows into the body
// instead.
std::vector<Row> header_block() {
    return lines({"Tarvik Certificate of Conformity", "Document No: 700123 Customer No: 40410",
                  "PO: 4500998877 Document Date: 05/03/2025",
                  "Hereby is certified that the items below conform to the order"});
}

// One page: the standard header block, the body rows, then the footer row
// (none when `footer` is empty).
PageRows page(const std::vector<Row>& body, std::string_view footer = "",
              const std::vector<Row>& header = header_block()) {
    PageRows rows = header;
    rows.insert(rows.end(), body.begin(), body.end());
    // An empty footer adds no row, so the same helper also builds pages without footers.
    if (!footer.empty()) rows.push_back(line(footer));
    return rows;
}

// The batch-table header: "Sup." at 150 and "Vendor" at 350 put the boundary at 250.
Row table_header() {
    return words({{20, "Batch"}, {50, "No."}, {150, "Sup."}, {180, "Batch"}, {350, "Vendor"},
                  {500, "Exp."}, {530, "Date"}});
}

// An absent value is printed as "-", so absent and empty stay distinct. An empty serial shows as
// "serial=" and an absent one as "serial=-".
std::string opt(const std::optional<std::string>& s) { return s ? *s : "-"; }
std::string opt(const std::optional<Date>& d) { return d ? format_date(*d) : "-"; }

// The fields come in the order batch number, supplier batch, vendor and expiry, joined by " | ",
// so one string pins all four.
std::string describe(const Batch& b) {
    return b.batch_no + " | " + opt(b.sup_batch_no) + " | " + opt(b.vendor) + " | " +
           opt(b.expiry_date);
}

std::vector<std::string> describe(const std::vector<Batch>& batches) {
    std::vector<std::string> out;
    for (const auto& b : batches) out.push_back(describe(b));
    return out;
}

std::string describe(const CocItem& item) {
    return "code=" + item.item_code + " desc=" + opt(item.description) +
           " version=" + opt(item.version) + " serial=" + opt(item.serial_number) +
           " wo=" + opt(item.work_order) + " fab=" + opt(item.fabrication_date) +
           " exp=" + opt(item.exp_date);
}

// Only the text of each body row is compared, not the word positions. A row of words reads back as
// those words joined by single blanks.
std::vector<std::string> body_texts(const ExtractedRows& extracted) {
    std::vector<std::string> out;
    for (const auto& r : extracted.body) out.push_back(r.text);
    return out;
}

// The message of the CocParseError that `f` raises, or "<accepted>". Any other
// exception escapes and fails the test.
template <typename F>
std::string refusal_of(F&& f) {
    try {
        f();
    } catch (const CocParseError& e) {
        return e.what();
    }
    return "<accepted>";
}

// This builds one page with the standard header and no footer, read as exact text with no OCR
// confidence. It is used where only the item rows matter.
CocDocument text_doc(const std::vector<Row>& body) {
    return build_document({page(body)}, Source::text, std::nullopt);
}

// --- header and body split, footers, page check ---

TEST(extract_rows, keeps_first_header_and_sends_later_headers_and_footers_away) {
    // Both pages carry the full header. Only the first page's header becomes out.header; the
    // second page's header rows and both footers appear nowhere in the body.
    DocumentRows pages = {
        page(lines({"Item Code: 1", "Qty: 1"}), "Página 1 de 2"),
        page(lines({"RM-1 Resin"}), "Página 2 de 2"),
    };
    // The empty row sits between the header's title row and its second row, so it must not break
    // the search for the header's end.
    pages[1].insert(pages[1].begin() + 1, Row{});  // a row without words is no line

    // Footers for page 1 of 2 and page 2 of 2 are both present on two pages, so the default page
    // check lets this through.
    ExtractedRows out = extract_rows(pages);
    EXPECT_EQ(out.header,
              "Tarvik Certificate of Conformity\nDocument No: 700123 Customer No: 40410\n"
              "PO: 4500998877 Document Date: 05/03/2025\n"
              "Hereby is certified that the items below conform to the order");
    EXPECT_EQ(body_texts(out),
              (std::vector<std::string>{"Item Code: 1", "Qty: 1", "RM-1 Resin"}));
}

TEST(extract_rows, page_without_header_end_goes_wholly_to_the_body) {
    // The first page has no "Hereby" row, so it gives no header and all of it goes to the body.
    // The second page loses that row too (below), so its four header rows also land in the body
    // between the two item rows.
    DocumentRows pages = {
        PageRows{line("Document No: 1"), line("Item Code: 1")},
        page(lines({"Item Code: 2"})),
    };
    // Index 3 is the fourth row of header_block(), the "Hereby" row.
    pages[1].erase(pages[1].begin() + 3);  // the second page loses its "Hereby" row

    ExtractedRows out = extract_rows(pages);
    EXPECT_EQ(out.header, "");
    EXPECT_EQ(body_texts(out),
              (std::vector<std::string>{"Document No: 1", "Item Code: 1",
                                        "Tarvik Certificate of Conformity",
                                        "Document No: 700123 Customer No: 40410",
                                        "PO: 4500998877 Document Date: 05/03/2025",
                                        "Item Code: 2"}));
}

TEST(extract_rows, footer_rows_are_dropped_and_numbered_ones_counted) {
    struct Case {
        const char* text;
        bool dropped;
        bool counted;  // counted footers name pages 1 of 3 of a one-page file
    };
    // Footer matching ignores letter case and the accent, and it accepts leading zeros and
    // trailing text. A row of "Página" with "of" or with nothing after it is still dropped, but it
    // gives no page count. "Páginas", or text before the word, is not a footer, so that row stays
    // in the body.
    const Case cases[] = {
        {"Página 1 de 3", true, true},
        {"PÁGINA 1 DE 3", true, true},
        {"pagina 1 de 3", true, true},
        {"Pagina 01 de 03", true, true},
        {"Página 1 de 3 Tarvik", true, true},
        {"Páginas 1 de 3", false, false},
        {"Página 1 of 3", true, false},
        {"Página", true, false},
        {"Total Página 1 de 3", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const DocumentRows pages = {page(lines({"Item Code: 1"}), c.text)};
        // Passing false skips the page check, so dropping can be observed even for footers that
        // would make the page check refuse.
        const auto body = body_texts(extract_rows(pages, false));
        // A dropped footer leaves only "Item Code: 1" in the body.
        EXPECT_EQ(body.size() == 1, c.dropped);
        // With the check on, a counted footer that claims 3 pages for a one-page file is refused.
        // Uncounted footers and body rows are accepted.
        EXPECT_EQ(refusal_of([&] { extract_rows(pages); }) != "<accepted>", c.counted);
    }
}

TEST(extract_rows, counts_footers_inside_the_header_and_skips_check_on_request) {
    std::vector<Row> header = header_block();
    // The footer goes before the title row, inside the header block, and is still counted.
    header.insert(header.begin(), line("Página 1 de 2"));
    const DocumentRows pages = {page(lines({"Item Code: 1"}), "", header)};
    EXPECT_EQ(refusal_of([&] { extract_rows(pages); }),
              "Only 1 of 2 pages were received (missing page 2); the certificate was NOT "
              "checked. Print or open all 2 pages.");
    EXPECT_EQ(refusal_of([&] { extract_rows(pages, false); }), "<accepted>");
}

TEST(require_all_pages, refuses_missing_pages_with_the_received_count) {
    using Footers = std::vector<std::pair<int, int>>;
    struct Case {
        const char* name;
        Footers footers;
        std::size_t pages;
        const char* message;  // nullptr: accepted
    };
    // The total is the largest M seen, and the missing numbers are those from 1 to M that no
    // footer names. The file is accepted when no footers are present or when the page count
    // reaches M. The received figure matches the smaller of the distinct numbers seen and the page
    // count: {1,2},{1,2} on 2 pages reports 1, and {1,3},{2,3},{3,3} on 1 page reports 1 with no
    // list. At most six missing numbers are listed before the ellipsis.
    const Case cases[] = {
        {"no footers", {}, 1, nullptr},
        {"all pages", {{1, 2}, {2, 2}}, 2, nullptr},
        {"more pages than footers' total", {{1, 2}, {2, 2}}, 3, nullptr},
        {"one missing", {{1, 3}, {3, 3}}, 2,
         "Only 2 of 3 pages were received (missing page 2); the certificate was NOT checked. "
         "Print or open all 3 pages."},
        {"repeated number counts once", {{1, 2}, {1, 2}}, 2,
         "Only 1 of 2 pages were received (missing page 2); the certificate was NOT checked. "
         "Print or open all 2 pages."},
        {"total is the largest M", {{1, 2}, {2, 4}}, 2,
         "Only 2 of 4 pages were received (missing pages 3, 4); the certificate was NOT "
         "checked. Print or open all 4 pages."},
        {"six missing, no ellipsis", {{1, 7}}, 1,
         "Only 1 of 7 pages were received (missing pages 2, 3, 4, 5, 6, 7); the certificate "
         "was NOT checked. Print or open all 7 pages."},
        {"more than six missing", {{1, 10}, {2, 10}}, 2,
         "Only 2 of 10 pages were received (missing pages 3, 4, 5, 6, 7, 8\u2026); the "
         "certificate was NOT checked. Print or open all 10 pages."},
        {"every number seen but the file is short", {{1, 3}, {2, 3}, {3, 3}}, 1,
         "Only 1 of 3 pages were received; the certificate was NOT checked. Print or open all "
         "3 pages."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal_of([&] { require_all_pages(c.footers, c.pages); }),
                  c.message ? c.message : "<accepted>");
    }
}

TEST(require_all_pages, absurd_page_count_is_refused_without_enumerating_it) {
    // The total in this footer does not fit in an int. The expected message reports 2147483647,
    // the int maximum, and lists only six missing numbers, so the full range is never written out.
    const DocumentRows pages = {
        page(lines({"Item Code: 1"}), "Página 1 de 99999999999999999999999")};
    EXPECT_EQ(refusal_of([&] { extract_rows(pages); }),
              "Only 1 of 2147483647 pages were received (missing pages 2, 3, 4, 5, 6, 7\u2026); "
              "the certificate was NOT checked. Print or open all 2147483647 pages.");
}

// --- header ---

TEST(build_document, reads_header_values_across_line_breaks_and_first_po_wins) {
    // "DocumentNo:" ends its row, so its value is read from the next row. "Customer No :" has a
    // blank before the colon and is skipped, which leaves the second Customer row. The expected PO
    // "R-77" follows the "PO:" inside "REPO:", the first one in the header, so the later PO row
    // does not replace it.
    const std::vector<Row> header = lines({"Supplier REPO: R-77 DocumentNo:", "700123",
                                           "Customer No : 40410", "Customer No: 99999",
                                           "PO: 4500998877 Document Date: 05/03/2025",
                                           "Hereby is certified"});
    const CocDocument doc =
        build_document({page(lines({"Item Code: 1"}), "", header)}, Source::text, std::nullopt);
    EXPECT_EQ(doc.doc_no, "700123");
    EXPECT_EQ(doc.customer, "99999");  // "Customer No :" has a blank before the colon
    EXPECT_EQ(doc.po, "R-77");
    EXPECT_EQ(doc.doc_date, Date(std::chrono::year{2025}, std::chrono::March, std::chrono::day{5}));
    EXPECT_EQ(doc.source, Source::text);
    EXPECT_EQ(doc.ocr_confidence, std::nullopt);
}

TEST(build_document, ocr_header_values_have_confusable_letters_repaired) {
    // Under OCR, letters that look like digits are turned into digits in the header values.
    // "7OO123" becomes 700123, "45OOS-Z" becomes "45005-2", and the date with O's becomes a real
    // date.
    const std::vector<Row> header =
        lines({"Document No: 7OO123 Customer No: 4O41O", "PO: 45OOS-Z Document Date: O5/O3/2O25",
               "Hereby is certified"});
    const std::vector<Row> body = {
        line("Item Code: 1"), line("RM-1 Resin"), table_header(),
        words({{20, "2401001"}, {150, "LT"}, {170, "55"}, {350, "Acme"}, {390, "Resins"}})};

    // The confidence passed in (87.5) is stored unchanged in ocr_confidence.
    const CocDocument doc = build_document({page(body, "", header)}, Source::ocr, 87.5);
    EXPECT_EQ(doc.doc_no, "700123");
    EXPECT_EQ(doc.customer, "40410");
    EXPECT_EQ(doc.po, "45005-2");
    EXPECT_EQ(format_date(doc.doc_date), "05/03/2025");
    EXPECT_EQ(doc.source, Source::ocr);
    EXPECT_EQ(doc.ocr_confidence, 87.5);
    // OCR splits one printed supplier batch number at narrow gaps.
    EXPECT_EQ(describe(doc.items.at(0).materials.at(0).batches),
              (std::vector<std::string>{"2401001 | LT55 | Acme Resins | -"}));

    // The same text read exactly is taken as it stands: the date is no date.
    EXPECT_EQ(refusal_of([&] { build_document({page(body, "", header)}, Source::text, std::nullopt); }),
              "CoC header is incomplete: missing Document Date. Only Tarvik CoC PDFs are "
              "supported.");
}

// --- refusals ---

TEST(build_document, refusals_say_what_was_expected_and_found) {
    std::vector<Row> later_header = header_block();
    // Dropping the last row of the block leaves a later page without its header's end.
    later_header.pop_back();  // a later page without its "Hereby" row
    struct Case {
        const char* name;
        DocumentRows pages;
        const char* message;
    };
    // The page check comes before everything else, so a lone footer for page 2 of 2 reports page 1
    // missing rather than no text. Footer rows are removed before the text check, so a page
    // holding only a footer counts as empty. Quoted excerpts are cut to 60 characters. They use
    // double quotes when the excerpt holds an apostrophe and single quotes otherwise. The "Item
    // Code:" label is matched with its letter case. A later page whose header lacks its end
    // reports the header's first row as a stray row.
    const Case cases[] = {
        {"missing pages come first", {PageRows{line("Página 2 de 2")}},
         "Only 1 of 2 pages were received (missing page 1); the certificate was NOT checked. "
         "Print or open all 2 pages."},
        {"no pages", {},
         "No text could be read from the PDF: it looks like a scanned image or an empty "
         "document. Only Tarvik CoC PDFs are supported."},
        {"only a footer", {PageRows{line("Página 1 de 1")}},
         "No text could be read from the PDF: it looks like a scanned image or an empty "
         "document. Only Tarvik CoC PDFs are supported."},
        {"first page without header end", {PageRows{line("Invoice 12"), line("Item Code: 1")}},
         "Not a Tarvik Certificate of Conformity: none of the header fields (Document No, "
         "Customer No, PO, Document Date) were found. Only Tarvik CoC PDFs are supported."},
        {"incomplete header",
         {page(lines({"Item Code: 1"}), "",
               lines({"Document No: 1", "PO: 2", "Hereby is certified"}))},
         "CoC header is incomplete: missing Customer No, Document Date. Only Tarvik CoC PDFs "
         "are supported."},
        {"text before the first item, cut to 60 characters",
         {page(lines({"Note: the supplier's lots were all checked against drawing 4711 rev C",
                      "Item Code: 1"}))},
         "Not a Tarvik Certificate of Conformity: text found before the first 'Item Code:' "
         "section (\"Note: the supplier's lots were all checked against drawing 4\"). Only "
         "Tarvik CoC PDFs are supported."},
        {"label letter case counts", {page(lines({"item code: 1"}))},
         "Not a Tarvik Certificate of Conformity: text found before the first 'Item Code:' "
         "section ('item code: 1'). Only Tarvik CoC PDFs are supported."},
        {"row outside any batch table", {page(lines({"Item Code: 1", "Loose remark"}))},
         "Unexpected layout: a row outside any batch table ('Loose remark'). Only Tarvik CoC "
         "PDFs are supported."},
        {"later page header without its end",
         {page(lines({"Item Code: 1"})), page(lines({"Item Code: 2"}), "", later_header)},
         "Unexpected layout: a row outside any batch table ('Tarvik Certificate of "
         "Conformity'). Only Tarvik CoC PDFs are supported."},
        {"header but no items", {page({})},
         "The CoC header was found but no 'Item Code:' sections follow it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal_of([&] { build_document(c.pages, Source::text, std::nullopt); }), c.message);
    }
}

TEST(build_document, non_calendar_dates_are_invalid_values_not_refusals) {
    struct Case {
        const char* name;
        DocumentRows pages;
    };
    const std::vector<Row> bad_doc_date =
        lines({"Document No: 1 Customer No: 2", "PO: 3 Document Date: 31/04/2025",
               "Hereby is certified"});
    // Each case has a date in day/month/year form that names no real calendar day. It must raise
    // std::invalid_argument wherever it appears, never a CocParseError refusal.
    const Case cases[] = {
        {"document date", {page(lines({"Item Code: 1"}), "", bad_doc_date)}},
        {"item exp date", {page(lines({"Item Code: 1", "Exp Date: 31/04/2027"}))}},
        {"fabrication date", {page(lines({"Item Code: 1", "Serial Number: S Fabrication Date: 30/02/2025"}))}},
        {"batch expiry",
         {page({line("Item Code: 1"), line("RM-1 Resin"), table_header(),
                words({{20, "2401001"}, {500, "31/04/2026"}})})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool refused = false;
        bool invalid = false;
        // Only these two exception types are caught. Any other exception, or no exception at all,
        // fails the expectations below.
        try {
            build_document(c.pages, Source::text, std::nullopt);
        } catch (const CocParseError&) {
            refused = true;
        } catch (const std::invalid_argument&) {
            invalid = true;
        }
        EXPECT_FALSE(refused);
        EXPECT_TRUE(invalid);
    }
}

// --- body ---

TEST(build_document, reads_items_materials_and_batches_across_pages) {
    // The expected work order is "WO-5512", so the text from "|" up to "Exp Date:" does not become
    // part of it. The exp date is still read from the same row.
    const std::vector<Row> page1 = {
        line("Item Code: 100200"),
        line("Qty: 2"),
        line("Item Description: Sealant kit, grey"),
        line("Item Version: B"),
        line("Serial Number: SN-0091 Fabrication Date: 02/01/2025"),
        line("Work Order: WO-5512|Line 3 Exp Date: 02/01/2027"),
        line("RM-100 Epoxy resin base"),
        table_header(),
        // "Acme" at 260 lies right of the table's boundary (250), left of the default.
        words({{20, "2401001"}, {150, "LT-55"}, {260, "Acme"}, {300, "Resins"}, {500, "31/12/2026"}}),
        words({{20, "2401002"}, {500, "30/06/2026"}}),
    };
    // This first row of page 2 has no table header above it, but it becomes the third batch of
    // RM-100. Its "Acme" at 260 is again a vendor word under the boundary of 250.
    const std::vector<Row> page2 = {
        // The table goes on under the same material and boundary.
        words({{20, "2401003"}, {150, "LT-56"}, {260, "Acme"}, {500, "31/01/2027"}}),
        line("Item Code: 100300"),
        line("Exp Date: 15/08/2026"),
        line("RM-200 Hardener"),
        // "Sup" right of "Vendor": the default boundary again, not the previous one.
        words({{20, "Batch"}, {50, "No."}, {150, "Vendor"}, {350, "Sup."}}),
        words({{20, "2402001"}, {260, "LT-9"}, {320, "Chem"}}),
    };
    // Footers for page 1 of 2 and page 2 of 2 satisfy the page check, and both footers are dropped
    // from the body.
    const CocDocument doc =
        build_document({page(page1, "Página 1 de 2"), page(page2, "Página 2 de 2")}, Source::text,
                       std::nullopt);

    EXPECT_EQ(doc.doc_no, "700123");
    EXPECT_EQ(doc.customer, "40410");
    EXPECT_EQ(doc.po, "4500998877");
    // ASSERT stops the test here, so items[1] below is never read out of range.
    ASSERT_EQ(doc.items.size(), 2u);

    const CocItem& first = doc.items[0];
    EXPECT_EQ(describe(first),
              "code=100200 desc=Sealant kit, grey version=B serial=SN-0091 wo=WO-5512 "
              "fab=02/01/2025 exp=02/01/2027");
    ASSERT_EQ(first.materials.size(), 1u);
    EXPECT_EQ(first.materials[0].code, "RM-100");
    EXPECT_EQ(first.materials[0].description, "Epoxy resin base");
    EXPECT_EQ(describe(first.materials[0].batches),
              (std::vector<std::string>{"2401001 | LT-55 | Acme Resins | 31/12/2026",
                                        "2401002 | - | - | 30/06/2026",
                                        "2401003 | LT-56 | Acme | 31/01/2027"}));

    const CocItem& second = doc.items[1];
    // This item has no description, version, serial, work order or fabrication rows, so each of
    // those stays absent.
    EXPECT_EQ(describe(second), "code=100300 desc=- version=- serial=- wo=- fab=- exp=15/08/2026");
    ASSERT_EQ(second.materials.size(), 1u);
    EXPECT_EQ(second.materials[0].code, "RM-200");
    EXPECT_EQ(second.materials[0].description, "Hardener");
    // This table's header falls back to the default boundary of 300. "LT-9" at 260 is left of it
    // and becomes the supplier batch; "Chem" at 320 is right of it and becomes the vendor.
    EXPECT_EQ(describe(second.materials[0].batches),
              (std::vector<std::string>{"2402001 | LT-9 | Chem | -"}));
}

TEST(build_document, item_rows_set_their_fields) {
    struct Case {
        const char* name;
        std::initializer_list<std::string_view> rows;  // after "Item Code: 7"
        const char* item;
    };
    // A field is set only when its label is followed by a colon; a blank before the colon is
    // allowed. Text after the first colon becomes the value, with blanks trimmed, and may be
    // empty. A date that does not match the two-digit-day form clears the field. A row that sets
    // the serial or the work order leaves the fabrication or exp date already read alone. "Qty:"
    // claims its whole row, so the "Serial Number:" inside it sets nothing.
    const Case cases[] = {
        {"serial row without colon leaves the serial absent", {"Serial Number SN-1"},
         "code=7 desc=- version=- serial=- wo=- fab=- exp=-"},
        {"serial row with nothing after the colon", {"Serial Number:"},
         "code=7 desc=- version=- serial= wo=- fab=- exp=-"},
        {"serial row keeps an earlier fabrication date",
         {"Fabrication Date: 01/02/2025", "Serial Number : SN-2"},
         "code=7 desc=- version=- serial=SN-2 wo=- fab=01/02/2025 exp=-"},
        {"fabrication row without date clears it",
         {"Serial Number: S Fabrication Date: 01/02/2025", "Fabrication Date: unknown"},
         "code=7 desc=- version=- serial=S wo=- fab=- exp=-"},
        {"work order without a value", {"Work Order", "Exp Date: 01/02/2027"},
         "code=7 desc=- version=- serial=- wo=- fab=- exp=01/02/2027"},
        {"work order row keeps an earlier exp date", {"Exp Date: 01/02/2027", "Work Order: W1"},
         "code=7 desc=- version=- serial=- wo=W1 fab=- exp=01/02/2027"},
        {"exp date needs a two-digit day", {"Exp Date: 01/02/2027", "Exp Date: 1/02/2027"},
         "code=7 desc=- version=- serial=- wo=- fab=- exp=-"},
        {"labels ignore blanks", {"ItemDescription:  Kit  ", "Item Version :B"},
         "code=7 desc=Kit version=B serial=- wo=- fab=- exp=-"},
        {"only the text after the first colon",
         {"Item Description: Kit: grey", "Qty: Serial Number: X"},
         "code=7 desc=Kit: grey version=- serial=- wo=- fab=- exp=-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Row> body = {line("Item Code: 7")};
        for (auto r : c.rows) body.push_back(line(r));
        // at() makes a missing item fail the test rather than read out of range.
        EXPECT_EQ(describe(text_doc(body).items.at(0)), c.item);
    }
}

TEST(build_document, item_code_is_everything_after_the_colon) {
    // The whole rest of the row after the colon is the code, blanks included. An empty code is
    // allowed. A blank before the colon is accepted here, and the code "9" is trimmed.
    const CocDocument doc = text_doc(lines({"Item Code: 55 Rev 2", "Item Code:", "Item Code : 9"}));
    ASSERT_EQ(doc.items.size(), 3u);
    EXPECT_EQ(doc.items[0].item_code, "55 Rev 2");
    EXPECT_EQ(doc.items[1].item_code, "");
    EXPECT_EQ(doc.items[2].item_code, "9");
}

TEST(build_document, accepts_items_without_materials_and_materials_without_batches) {
    // The second item follows the first directly, so the first gets no materials. "RM-1" has no
    // description and its table has no rows. "RM-2" starts a new material once a second table
    // header appears.
    const CocDocument doc =
        text_doc({line("Item Code: 1"), line("Item Code: 2"), line("RM-1"), table_header(),
                  line("RM-2 Pigment"), table_header(), words({{20, "2401001"}})});
    ASSERT_EQ(doc.items.size(), 2u);
    EXPECT_TRUE(doc.items[0].materials.empty());
    ASSERT_EQ(doc.items[1].materials.size(), 2u);
    EXPECT_EQ(doc.items[1].materials[0].code, "RM-1");
    EXPECT_EQ(doc.items[1].materials[0].description, "");
    EXPECT_TRUE(doc.items[1].materials[0].batches.empty());
    EXPECT_EQ(describe(doc.items[1].materials[1].batches),
              (std::vector<std::string>{"2401001 | - | - | -"}));
}

// --- batch tables ---

TEST(is_batch_table_header, needs_label_and_vendor_column) {
    // The row must start with "Batch No." including the period, although the blanks inside it may
    // be missing, and it must contain "Vendor" with a capital V. Starting with "Lot" is rejected.
    EXPECT_TRUE(is_batch_table_header("Batch No. Sup. Batch Vendor Exp. Date"));
    EXPECT_TRUE(is_batch_table_header("BatchNo. SupBatch Vendor"));
    EXPECT_FALSE(is_batch_table_header("Batch No. Sup. Batch vendor"));
    EXPECT_FALSE(is_batch_table_header("Batch No Sup. Batch Vendor"));
    EXPECT_FALSE(is_batch_table_header("Lot Batch No. Vendor"));
}

TEST(sup_vendor_boundary, midpoint_of_sup_and_vendor_else_default) {
    struct Case {
        const char* name;
        Row row;
        double boundary;
    };
    // The boundary is the midpoint of the x0 of the first word starting with "Sup" and the x0 of
    // the word "Vendor". For example, "Supplier" at 100 and "Vendor" at 300 give 200. A missing
    // "Sup" word, a "Sup" word not left of Vendor, or no exact "Vendor" word gives the default of
    // 300.
    const Case cases[] = {
        {"midpoint", table_header(), 250.0},
        {"any word beginning Sup, first one wins",
         words({{20, "Batch"}, {100, "Supplier"}, {200, "Sup."}, {300, "Vendor"}}), 200.0},
        {"Sup right of Vendor", words({{20, "Batch"}, {150, "Vendor"}, {350, "Sup."}}), 300.0},
        {"same position", words({{20, "Batch"}, {150, "Sup."}, {150, "Vendor"}}), 300.0},
        {"no Sup word", words({{20, "Batch"}, {150, "Lot"}, {350, "Vendor"}}), 300.0},
        {"Vendor must be exact", words({{20, "Batch"}, {150, "Sup."}, {350, "Vendors"}}), 300.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(sup_vendor_boundary(c.row), c.boundary);
    }
}

TEST(parse_batch_row, splits_supplier_batch_and_vendor_at_the_boundary) {
    struct Case {
        const char* name;
        Row row;
        bool ocr;
        const char* batch;
    };
    // The first word is the batch number. The last word is the expiry only when it is exactly a
    // two-digit-day date and is not also the first word. A word with x0 below the boundary is a
    // supplier word, and one at or beyond it is a vendor word. A last word that is not a date goes
    // to the vendor even at x0 500.
    const Case cases[] = {
        {"number and date only", words({{20, "2401001"}, {500, "31/12/2026"}}), false,
         "2401001 | - | - | 31/12/2026"},
        {"number only", words({{20, "2401001"}}), false, "2401001 | - | - | -"},
        {"a lone date is the batch number", words({{20, "31/12/2026"}}), false,
         "31/12/2026 | - | - | -"},
        {"text joins supplier words with a blank",
         words({{20, "2401001"}, {150, "LT"}, {170, "55"}, {350, "Acme"}, {390, "Resins"},
                {500, "31/12/2026"}}),
         false, "2401001 | LT 55 | Acme Resins | 31/12/2026"},
        {"OCR joins supplier words without one",
         words({{20, "2401001"}, {150, "LT"}, {170, "55"}, {350, "Acme"}, {390, "Resins"},
                {500, "31/12/2026"}}),
         true, "2401001 | LT55 | Acme Resins | 31/12/2026"},
        {"word at the boundary is a vendor word", words({{20, "1"}, {249.9, "A"}, {250, "B"}}),
         false, "1 | A | B | -"},
        {"one-digit day is no date", words({{20, "1"}, {350, "Acme"}, {500, "1/12/2026"}}), false,
         "1 | - | Acme 1/12/2026 | -"},
        {"date with a tail is no date", words({{20, "1"}, {500, "31/12/2026x"}}), false,
         "1 | - | 31/12/2026x | -"},
        {"only the last word can be the date", words({{20, "1"}, {150, "31/12/2026"}, {350, "Acme"}}),
         false, "1 | 31/12/2026 | Acme | -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 250 is the boundary that table_header() produces.
        EXPECT_EQ(describe(parse_batch_row(c.row, 250.0, c.ocr)), c.batch);
    }
}

// --- OCR digit repair ---

TEST(fix_digits, replaces_only_the_confusable_letters) {
    // Upper- and lower-case O become 0; I, l and | become 1; S becomes 5, B becomes 8 and Z
    // becomes 2. Lower-case s, b, z and i, and non-ASCII characters, are left as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"O1/O2/2O25", "01/02/2025"},
        {"OoIl|SBZ", "00111582"},
        {"sbzi", "sbzi"},
        {"Página-7", "Página-7"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(fix_digits(in), out) << in;
}

TEST(repair_ocr_words, repairs_dates_and_mostly_numeric_first_words) {
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    // Any date-shaped word that already holds a digit is repaired. The first word of a row is
    // repaired only when it has at least five characters, at most two confusable letters and no
    // other letter. Later words in the row, like "LT5O" and "24010O1", stay as read.
    const Case cases[] = {
        {{"O1/O2/2O25"}, {"01/02/2025"}},
        {{"Exp", "Date:", "3O/O6/2O27"}, {"Exp", "Date:", "30/06/2027"}},
        {{"OO/OO/OOOO"}, {"OO/OO/OOOO"}},           // date-like but no digit at all
        {{"2401OO1", "LT5O"}, {"2401001", "LT5O"}},  // two letters in seven
        {{"24SOB"}, {"24SOB"}},                      // three letters in five
        {{"24S0B", "x"}, {"24508", "x"}},            // two letters in five
        {{"1S3O"}, {"1S3O"}},                        // four characters
        {{"12a45"}, {"12a45"}},                      // a letter outside the table
        {{"Lot", "24010O1"}, {"Lot", "24010O1"}},    // not the first word
        {{"SN-2O25O1"}, {"SN-2O25O1"}},
    };
    for (const Case& c : cases) {
        // The row starts empty and receives each input word at the default x of 20.
        // repair_ocr_words then changes the texts in place.
        PageRows rows(1);
        for (const auto& w : c.in) rows[0].push_back(word(w));
        repair_ocr_words(rows);
        std::vector<std::string> got;
        for (const auto& w : rows[0]) got.push_back(w.text);
        EXPECT_EQ(got, c.out) << c.in.front();
    }
}

}  // namespace
