// Reading generated text certificates end to end, with both text engines.

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "core/coc_parser/reader.hpp"
#include "core/coc_parser/text_extractor.hpp"
#include "core/pdf/pdf_error.hpp"
#include "support/coc_fixture.hpp"
#include "support/damage.hpp"
#include "support/pdf_tools.hpp"
#include "support/reading.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

using testing::CocFixture;
using testing::Footer;
using testing::Render;
using testing::TempDir;

// Every call with the default name writes the same "coc.pdf", so a later write in the same
// directory replaces the earlier file.
std::filesystem::path write(const TempDir& dir, const CocFixture& fix, const char* name = "coc.pdf") {
    auto path = dir / name;
    testing::write_coc(fix, path);
    return path;
}

using testing::refusal_of;

// Keeps Tesseract out of reach for the duration of a test.
struct NoTesseract {
    // This lasts as long as the NoTesseract object. The drawn-page test below expects the "not
    // installed" message while it is in scope.
    testing::ScopedEnv env{"KESTROVA_TESSERACT", "/nonexistent/tesseract"};
};

// The default call and each engine chosen alone must give the same document. The default call
// reports text as the source and no OCR confidence.
TEST(text_reading, sample_reads_exactly_with_each_engine) {
    TempDir dir;
    const CocFixture fix = testing::sample_coc();
    const auto path = write(dir, fix);
    const CocDocument expected = testing::expected_document(fix);
    EXPECT_EQ(parse_coc(path), expected);
    EXPECT_EQ(parse_coc(path, OcrMode::never, TextEngine::extractor), expected);
    EXPECT_EQ(parse_coc(path, OcrMode::never, TextEngine::pdfium), expected);
    EXPECT_EQ(parse_coc(path).source, Source::text);
    EXPECT_FALSE(parse_coc(path).ocr_confidence);
}

TEST(text_reading, layout_variations_read_exactly_with_both_engines) {
    struct Case {
        const char* name;
        void (*change)(CocFixture&);
        // The second engine only serves files whose text the first cannot decode;
        // it keeps rotated characters, so a tilted stamp is the first engine's case.
        bool second_engine = true;
    };
    // Each case changes one part of the generated certificate. The expected document is derived
    // from the changed fixture, so only the layout differs between cases and the values do not.
    const Case cases[] = {
        {"landscape_page", [](CocFixture& f) { std::swap(f.page_width, f.page_height); }},
        {"large_page", [](CocFixture& f) { f.page_width = 842, f.page_height = 1191; }},
        {"serif_font_larger", [](CocFixture& f) { f.font_family = "DejaVu Serif", f.font_size = 10.5; }},
        {"small_font_tight_rows", [](CocFixture& f) { f.font_size = 7, f.row_spacing = 10; }},
        {"wide_rows", [](CocFixture& f) { f.row_spacing = 22; }},
        {"tables_continue_over_pages", [](CocFixture& f) { f.rows_per_page = 7; }},
        {"footer_upper_case", [](CocFixture& f) { f.footer = Footer::upper, f.rows_per_page = 9; }},
        {"footer_without_accent", [](CocFixture& f) { f.footer = Footer::no_accent, f.rows_per_page = 9; }},
        {"no_footer", [](CocFixture& f) { f.footer = Footer::none, f.rows_per_page = 9; }},
        {"plain_tables_no_logo",
         [](CocFixture& f) { f.colored_borders = f.header_bars = f.logo = false; }},
        {"item_rows_split",
         [](CocFixture& f) {
             for (auto& item : f.items) item.serial_with_fabrication = item.work_order_with_exp = false;
         }},
        {"rotated_text_over_the_table",
         [](CocFixture& f) {
             for (int i = 0; i < 6; ++i) {
                 // Six stamps are placed 20 points further right and 15 points higher each time,
                 // so together they cross the batch table.
                 f.extra_texts.push_back({180.0 + 20 * i, 420.0 - 15 * i, "KESTROVA PASSED", 22, 30});
             }
         },
         false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        CocFixture fix = testing::sample_coc();
        c.change(fix);
        const auto path = write(dir, fix);
        const CocDocument expected = testing::expected_document(fix);
        EXPECT_EQ(parse_coc(path, OcrMode::never, TextEngine::extractor), expected) << c.name;
        if (c.second_engine) {
            EXPECT_EQ(parse_coc(path, OcrMode::never, TextEngine::pdfium), expected) << c.name;
        }
    }
}

TEST(text_reading, refusals_come_from_the_layout) {
    TempDir dir;
    struct Case {
        const char* name;
        void (*change)(CocFixture&);
        std::string message;
    };
    // Header and item refusals pass through the whole reading with the same texts that the layout
    // tests expect.
    const Case cases[] = {
        {"incomplete_header", [](CocFixture& f) { f.po = "", f.customer = ""; },
         "CoC header is incomplete: missing Customer No, PO. Only Tarvik CoC PDFs are supported."},
        {"no_items", [](CocFixture& f) { f.items.clear(); },
         "The CoC header was found but no 'Item Code:' sections follow it."},
        {"no_header_field",
         [](CocFixture& f) { f.doc_no = f.customer = f.po = f.doc_date = ""; },
         "Not a Tarvik Certificate of Conformity: none of the header fields (Document No, "
         "Customer No, PO, Document Date) were found. Only Tarvik CoC PDFs are supported."},
    };
    for (const auto& c : cases) {
        CocFixture fix = testing::sample_coc();
        c.change(fix);
        EXPECT_EQ(refusal_of(write(dir, fix)), c.message) << c.name;
    }
}

TEST(text_reading, missing_pages_are_refused) {
    TempDir dir;
    CocFixture fix = testing::sample_coc();
    fix.footer = Footer::custom;
    fix.custom_footer = "Página {n} de 3";
    // The custom footer claims 3 pages on every page, while 20 rows per page spread the content
    // over only two.
    fix.rows_per_page = 20;  // two pages that claim three
    const auto path = write(dir, fix);
    EXPECT_EQ(refusal_of(path),
              "Only 2 of 3 pages were received (missing page 3); the certificate was NOT checked. "
              "Print or open all 3 pages.");
    // Passing false skips the page check, so the two pages are read into the normal document.
    EXPECT_EQ(parse_coc(path, OcrMode::never, TextEngine::both, false), [&] {
        CocFixture f = fix;
        return testing::expected_document(f);
    }());
}

TEST(text_reading, stray_rows_before_the_first_item_or_outside_tables_are_refused) {
    TempDir dir;
    const auto pages = testing::layout_coc(testing::sample_coc());
    // A stray line half a row below the first row that starts with `label`.
    auto with_stray_below = [&](const std::string& label) {
        auto changed = pages;
        for (const auto& t : pages[0].texts) {
            if (t.text.starts_with(label)) {
                changed[0].texts.push_back({40, t.y + 7, "Remarks: none"});
                return changed;
            }
        }
        ADD_FAILURE() << "no row starts with " << label;
        return changed;
    };
    struct Case {
        const char* below;
        std::string message;
    };
    // Below the "Hereby" row it precedes the first item. Below "Work Order:" it falls inside an
    // item but outside any batch table.
    const Case cases[] = {
        {"Hereby is certified",
         "Not a Tarvik Certificate of Conformity: text found before the first 'Item Code:' "
         "section ('Remarks: none'). Only Tarvik CoC PDFs are supported."},
        {"Work Order:",
         "Unexpected layout: a row outside any batch table ('Remarks: none'). Only Tarvik CoC "
         "PDFs are supported."},
    };
    for (const auto& c : cases) {
        testing::write_pages(with_stray_below(c.below), dir / "stray.pdf");
        EXPECT_EQ(refusal_of(dir / "stray.pdf"), c.message) << c.below;
    }
}

TEST(text_reading, few_words_without_drawings_go_to_the_layout_parser) {
    TempDir dir;
    testing::FixturePage page;
    // This places 29 words in rows of ten, 20 points apart, with no header fields among them.
    for (int i = 0; i < 29; ++i) page.texts.push_back({40.0 + 50 * (i % 10), 100.0 + 20 * (i / 10), "w" + std::to_string(i)});
    testing::write_pages({page}, dir / "few.pdf");
    NoTesseract no_tesseract;
    // Read as text: the layout parser says what is wrong, OCR is never asked for.
    EXPECT_EQ(refusal_of(dir / "few.pdf", OcrMode::automatic),
              "Not a Tarvik Certificate of Conformity: none of the header fields (Document No, "
              "Customer No, PO, Document Date) were found. Only Tarvik CoC PDFs are supported.");
    // 40 rectangles make the page drawn: it needs OCR.
    for (int i = 0; i < 40; ++i) page.rects.push_back({20.0 + i, 600, 5, 5, 1, 0.5, 0});
    testing::write_pages({page}, dir / "drawn.pdf");
    EXPECT_NE(refusal_of(dir / "drawn.pdf", OcrMode::never).find("OCR is switched off"), std::string::npos);
    EXPECT_EQ(refusal_of(dir / "drawn.pdf", OcrMode::automatic),
              "This document contains no text (printed as pictures) and OCR (Tesseract) is not "
              "installed. Download the PDF and check the file itself instead.");
}

TEST(text_reading, pictures_and_outlines_need_ocr) {
    TempDir dir;
    const std::string never =
        "This document contains no text: the program that printed it sent the pages as pictures "
        "or drawn shapes (Chrome and Edge do this for PDFs) and OCR is switched off. Turn it on "
        "under Printer, or right-click the PDF file and choose 'Check with Tarvik Kestrova' to "
        "read the original exactly.";
    // Both renderings carry no text layer, and both give the same message under the default mode.
    for (Render render : {Render::outlines, Render::image}) {
        CocFixture fix = testing::sample_coc();
        fix.render = render;
        EXPECT_EQ(refusal_of(write(dir, fix)), never);
    }
}

TEST(text_reading, an_empty_page_has_no_text) {
    TempDir dir;
    testing::write_pages({testing::FixturePage{}}, dir / "empty.pdf");
    EXPECT_EQ(refusal_of(dir / "empty.pdf"),
              "No text could be read from the PDF: it looks like a scanned image or an empty "
              "document. Only Tarvik CoC PDFs are supported.");
}

TEST(text_reading, unreadable_files_fail_with_the_library_message_and_print_nothing) {
    TempDir dir;
    const auto good = write(dir, testing::sample_coc());
    const std::string bytes = testing::read_file(good);
    testing::write_file(dir / "not.pdf", "This is a plain text file, not a PDF.\n");
    testing::write_file(dir / "zero.pdf", "");
    testing::write_file(dir / "truncated.pdf", bytes.substr(0, 600));
    testing::write_file(dir / "no-pages.pdf",
                        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                        "2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\n"
                        "trailer<</Root 1 0 R>>\n%%EOF\n");
    testing::encrypt_pdf(good, dir / "locked.pdf", "secret", "owner");
    std::filesystem::create_directory(dir / "folder.pdf");

    // Each input, including a directory and a path that does not exist, must raise PdfError with a
    // non-empty message. None may be refused as a document, and none may write to stderr.
    for (const char* name :
         {"not.pdf", "zero.pdf", "truncated.pdf", "no-pages.pdf", "locked.pdf", "folder.pdf", "missing.pdf"}) {
        ::testing::internal::CaptureStderr();
        try {
            parse_coc(dir / name, OcrMode::automatic);
            ADD_FAILURE() << name << " was read";
        } catch (const CocParseError& e) {
            ADD_FAILURE() << name << " was refused as a document: " << e.what();
        } catch (const PdfError& e) {
            EXPECT_STRNE(e.what(), "") << name;
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << name;
    }
}

TEST(text_reading, a_pdf_that_opens_without_a_password_is_read) {
    TempDir dir;
    const CocFixture fix = testing::sample_coc();
    // The empty user password lets the file open while the owner password stays set, and the
    // document reads the same as the original.
    testing::encrypt_pdf(write(dir, fix), dir / "restricted.pdf", "", "owner");
    EXPECT_EQ(parse_coc(dir / "restricted.pdf"), testing::expected_document(fix));
}

TEST(text_reading, documents_read_on_several_threads_at_once) {
    TempDir dir;
    CocFixture fix = testing::sample_coc();
    fix.rows_per_page = 12;
    const auto path = write(dir, fix);
    const CocDocument expected = testing::expected_document(fix);
    std::vector<std::future<CocDocument>> runs;
    // Six reads run at once, alternating engines. All are joined by get() below while path and
    // expected are still in scope.
    for (int i = 0; i < 6; ++i) {
        // Both engines: each reading opens its own documents.
        const TextEngine engine = i % 2 ? TextEngine::pdfium : TextEngine::extractor;
        runs.push_back(
            std::async(std::launch::async, [&, engine] { return parse_coc(path, OcrMode::never, engine); }));
    }
    for (auto& r : runs) EXPECT_EQ(r.get(), expected);
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

// Damaged copies of a real certificate (bytes overwritten, cut short) are read
// or refused with an exception: never a crash, a hang or library noise.
TEST(text_reading, damaged_files_fail_cleanly) {
    testing::TempDir dir;
    testing::write_coc(testing::sample_coc(), dir / "coc.pdf");
    // The test checks only that each damaged copy returns or throws and leaves stderr empty. The
    // document read, if any, is not compared.
    const auto copies = testing::damaged_copies(testing::read_file(dir / "coc.pdf"), 120, 12345);
    for (std::size_t round = 0; round < copies.size(); ++round) {
        testing::write_file(dir / "bad.pdf", copies[round]);
        ::testing::internal::CaptureStderr();
        try {
            parse_coc(dir / "bad.pdf", OcrMode::never);
        } catch (const std::exception&) {
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "round " << round;
    }
}

}  // namespace
}  // namespace kestrova
