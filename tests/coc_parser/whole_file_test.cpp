// A file that is cut short or damaged is refused, never repaired into a
// shorter certificate; what real producers write (a print queue's rewrite,
// incremental updates, linearised files, bytes after the end) still reads.

#include <gtest/gtest.h>

#include <optional>

#include "core/coc_parser/completeness.hpp"
#include "core/coc_parser/layout.hpp"
#include "core/coc_parser/reader.hpp"
#include "core/coc_parser/text_extractor.hpp"
#include "core/pdf/pdf_error.hpp"
#include "platform/process.hpp"
#include "support/coc_fixture.hpp"
#include "support/pdf_tools.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

using testing::CocFixture;
using testing::TempDir;

// One page without footers whose last batch, low on the page, has expired: a
// file cut above it is a clean PASS if it is read at all.
CocFixture one_page_expiring_last() {
    CocFixture fix = testing::sample_coc();
    fix.footer = testing::Footer::none;
    fix.items.back().materials.back().batches.back().expiry = "01/01/2020";
    return fix;
}

// What the text library alone makes of a file (it repairs what it can), or
// nothing when it cannot read it or the layout refuses it.
std::optional<CocDocument> repaired_reading(const std::filesystem::path& pdf) {
    try {
        DocumentRows rows;
        coc_parser::for_each_page(pdf, [&](const coc_parser::ExtractedPage& page) {
            rows.push_back(coc_parser::detail::page_rows(page));
        });
        return coc_parser::detail::build_document(rows, Source::text, std::nullopt, true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::size_t batch_count(const CocDocument& doc) {
    std::size_t n = 0;
    for (const auto& item : doc.items) {
        for (const auto& m : item.materials) n += m.batches.size();
    }
    return n;
}

// The refusal of parse_coc for the file, or "" when it was read.
std::string damage_of(const std::filesystem::path& pdf) {
    try {
        parse_coc(pdf, OcrMode::never);
    } catch (const PdfError& e) {
        return e.what();
    }
    return "";
}

std::string damaged(const std::string& file, const std::string& what) {
    return coc_parser::detail::damaged_file_message(file, what);
}

TEST(whole_file, a_certificate_cut_short_is_refused_wherever_it_was_cut) {
    TempDir dir;
    const CocFixture fix = one_page_expiring_last();
    const CocDocument whole = testing::expected_document(fix);
    testing::write_coc(fix, dir / "coc.pdf");
    testing::rewrite_pdf(dir / "coc.pdf", dir / "plain.pdf", {.uncompressed = true});
    const std::string cut_message = damaged("cut.pdf", "it stops before the end of the PDF");
    // The cases a person would be misled by: the library's repair reads the
    // first item only, or stops inside a batch row, and passes the certificate.
    bool after_first_item = false, inside_a_batch_row = false;
    for (const char* name : {"coc.pdf", "plain.pdf"}) {
        const std::string bytes = testing::read_file(dir / name);
        const auto [data, length] = testing::content_stream_span(dir / name);
        std::vector<std::size_t> cuts;
        for (std::size_t k = 1; k < 40; ++k) cuts.push_back(data + length * k / 40);
        for (std::size_t k = 0; k < 10; ++k) {
            cuts.push_back(data + length + (bytes.size() - data - length) * k / 10);
        }
        cuts.push_back(bytes.rfind("%%EOF"));
        for (std::size_t cut : cuts) {
            testing::write_file(dir / "cut.pdf", bytes.substr(0, cut));
            EXPECT_EQ(damage_of(dir / "cut.pdf"), cut_message) << name << " cut at " << cut;
            if (auto doc = repaired_reading(dir / "cut.pdf"); doc && doc->items.size() == 1) {
                after_first_item = true;
            } else if (doc && batch_count(*doc) < batch_count(whole) &&
                       !doc->items.back().materials.empty() &&
                       !doc->items.back().materials.back().batches.empty()) {
                const auto& last = doc->items.back().materials.back().batches.back();
                inside_a_batch_row = inside_a_batch_row || !last.expiry_date;
            }
        }
    }
    EXPECT_TRUE(after_first_item);
    EXPECT_TRUE(inside_a_batch_row);
}

TEST(whole_file, damage_behind_an_intact_end_is_refused) {
    TempDir dir;
    const CocFixture fix = one_page_expiring_last();
    testing::write_coc(fix, dir / "coc.pdf");
    const std::string bytes = testing::read_file(dir / "coc.pdf");
    const auto [data, length] = testing::content_stream_span(dir / "coc.pdf");
    struct Case {
        const char* name;
        std::string bytes;
        std::string what;
    };
    std::string overwritten = bytes;
    for (std::size_t i = 0; i < 12; ++i) overwritten[data + length / 2 + i] ^= 0x5a;
    // The content stream's object blanked out: the table must be rebuilt, and
    // the object is not found.
    std::string lost = bytes;
    const std::size_t object = lost.rfind("\n", lost.rfind("obj", data)) + 1;
    const std::size_t end = lost.find("endobj", data) + 6;
    std::fill(lost.begin() + static_cast<long>(object), lost.begin() + static_cast<long>(end), ' ');
    // Only the checksum at the end of the deflated data is wrong: both
    // libraries would read it without a word.
    std::string checksum = bytes;
    checksum[data + length - 2] ^= 0x01;
    // The content's last 40 bytes are lost, its "endstream" and the rest of
    // the file are there.
    const std::string shortened = bytes.substr(0, data + length - 40) + bytes.substr(data + length);
    // A cut file that someone ended with "%%EOF".
    const std::string ended = bytes.substr(0, data + length / 2) + "\n%%EOF\n";
    const Case cases[] = {
        {"overwritten.pdf", overwritten, "a page's content cannot be decoded"},
        {"wrong checksum.pdf", checksum, "a page's content cannot be decoded"},
        {"shortened content.pdf", shortened, "a page's content cannot be decoded"},
        {"lost object.pdf", lost, "parts of it are missing"},
        {"ended by hand.pdf", ended, "its table of contents is lost"},
    };
    for (const auto& c : cases) {
        testing::write_file(dir / c.name, c.bytes);
        EXPECT_EQ(damage_of(dir / c.name), damaged(c.name, c.what)) << c.name;
    }
}

// The data of the file's longest stream: offset and length.
std::pair<std::size_t, std::size_t> longest_stream(const std::string& bytes) {
    std::pair<std::size_t, std::size_t> longest{0, 0};
    for (std::size_t at = bytes.find("stream\n"); at != std::string::npos;
         at = bytes.find("stream\n", at + 1)) {
        if (at >= 3 && bytes.compare(at - 3, 3, "end") == 0) continue;
        const std::size_t data = at + 7, end = bytes.find("endstream", data);
        if (end != std::string::npos && end - data > longest.second) longest = {data, end - data};
    }
    return longest;
}

TEST(whole_file, a_damaged_picture_is_refused_before_ocr_reads_it) {
    TempDir dir;
    CocFixture fix = one_page_expiring_last();
    fix.render = testing::Render::image;
    testing::write_coc(fix, dir / "scan.pdf");
    std::string bytes = testing::read_file(dir / "scan.pdf");
    const auto [data, length] = longest_stream(bytes);
    ASSERT_GT(length, 10000u);  // the page's picture
    for (std::size_t i = 0; i < 12; ++i) bytes[data + length / 2 + i] ^= 0x5a;
    testing::write_file(dir / "damaged scan.pdf", bytes);
    try {
        parse_coc(dir / "damaged scan.pdf", OcrMode::always);
        ADD_FAILURE() << "the damaged picture was read";
    } catch (const PdfError& e) {
        EXPECT_EQ(e.what(), damaged("damaged scan.pdf", "a picture of a page cannot be decoded"));
    }
}

TEST(whole_file, what_producers_write_still_reads) {
    TempDir dir;
    const CocFixture fix = one_page_expiring_last();
    const CocDocument expected = testing::expected_document(fix);
    testing::write_coc(fix, dir / "coc.pdf");
    const std::string bytes = testing::read_file(dir / "coc.pdf");
    testing::rewrite_pdf(dir / "coc.pdf", dir / "linearised.pdf", {.linearize = true});
    testing::rewrite_pdf(dir / "coc.pdf", dir / "object streams.pdf", {.object_streams = true});
    testing::rewrite_pdf(dir / "coc.pdf", dir / "linearised object streams.pdf",
                         {.linearize = true, .object_streams = true});
    testing::append_incremental_update(dir / "coc.pdf", dir / "updated.pdf");
    testing::write_file(dir / "trailing byte.pdf", bytes + '\0');
    testing::write_file(dir / "trailing lines.pdf", bytes + "\r\n\r\n" + std::string(300, ' ') + "\n");
    // Every offset in the table is wrong by the comment's length: rebuilt,
    // with nothing lost.
    testing::write_file(dir / "wrong offsets.pdf",
                        bytes.substr(0, 9) + "% made by a careless tool\n" + bytes.substr(9));
    for (const char* name : {"linearised.pdf", "object streams.pdf", "linearised object streams.pdf",
                             "updated.pdf", "trailing byte.pdf", "trailing lines.pdf",
                             "wrong offsets.pdf"}) {
        EXPECT_EQ(damage_of(dir / name), "") << name;
        EXPECT_EQ(parse_coc(dir / name, OcrMode::never), expected) << name;
    }
}

// Files written again by real programs: the print queue's PDF filter (both
// paper sizes: the second scales the page) and the PostScript interpreter that
// cups-filters brings along, plain and "fast web view".
TEST(whole_file, real_producers_rewrites_still_read) {
    struct Tool {
        const char* name;
        std::filesystem::path program;
        std::vector<std::string> args;  // the input file is added last; the PDF comes on stdout
    };
    const Tool tools[] = {
        {"print queue A4", "/usr/lib/cups/filter/pdftopdf", {"1", "inspector", "coc", "1", "media=A4"}},
        {"print queue Letter", "/usr/lib/cups/filter/pdftopdf",
         {"1", "inspector", "coc", "1", "media=Letter"}},
        {"interpreter", "/usr/bin/gs", {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=-"}},
        {"interpreter, fast web view", "/usr/bin/gs",
         {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-dFastWebView=true",
          "-sOutputFile=%stdout"}},
    };
    TempDir dir;
    const CocFixture fix = one_page_expiring_last();
    testing::write_coc(fix, dir / "coc.pdf");
    platform::Environment env{{"PATH", "/usr/bin:/bin"},
                              {"CONTENT_TYPE", "application/pdf"},
                              {"FINAL_CONTENT_TYPE", "application/pdf"}};
    int ran = 0;
    for (const auto& tool : tools) {
        if (!std::filesystem::exists(tool.program)) continue;
        ++ran;
        platform::ProcessOptions how;
        how.environment = env;
        how.time_limit = std::chrono::seconds(60);
        std::vector<std::string> args = tool.args;
        args.push_back((dir / "coc.pdf").string());
        const auto result = platform::run_process(tool.program, args, how);
        ASSERT_EQ(result.exit_code, 0) << tool.name << ": " << result.err;
        testing::write_file(dir / "rewritten.pdf", result.out);
        EXPECT_EQ(parse_coc(dir / "rewritten.pdf", OcrMode::never), testing::expected_document(fix))
            << tool.name;
    }
    if (ran == 0) GTEST_SKIP() << "neither cups-filters nor ghostscript is installed";
}

}  // namespace
}  // namespace kestrova
