// The OCR engine: image cleaning, Tesseract's output, finding and running the
// program (a stand-in script where a behaviour has to be forced, the real
// Tesseract where it runs), page rendering and the parallel reading of a PDF.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "core/ocr/ocr.hpp"
#include "ocr_test_helpers.hpp"
#include "core/pdf/pdf_error.hpp"
#include "support/coc_fixture.hpp"
#include "support/expect_throw_msg.hpp"
#include "core/text/utf8.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TSV_HEADING;
using testing::tsv_word;

// --- cleaning -------------------------------------------------------------

TEST(clean_for_ocr, erases_coloured_pixels_and_keeps_black_and_grey) {
    // One input colour and the grey value the cleaner must give it.
    struct Pixel {
        const char* name;
        std::uint8_t r, g, b;
        std::uint8_t expected;
    };
    // Coloured pixels whose channel spread is over 30 turn white. Greys keep their value, and
    // near-greys take the luminance mix: 100,100,130 gives 29.9 + 58.7 + 14.82 = 103.
    const Pixel pixels[] = {
        {"orange border", 255, 140, 0, 255},
        {"blue header bar", 0, 70, 160, 255},
        {"black text", 0, 0, 0, 0},
        {"pure grey line", 128, 128, 128, 128},
        {"slightly tinted dark text", 60, 60, 80, 62},  // 0.299*60 + 0.587*60 + 0.114*80
        {"saturation exactly 30 stays", 100, 100, 130, 103},
        {"saturation 31 goes", 100, 100, 131, 255},
        {"white", 255, 255, 255, 255},
    };
    // One row of pixels, one per case, built both without and with an alpha channel.
    ocr::Image rgb{static_cast<int>(std::size(pixels)), 1, 3, {}};
    ocr::Image rgba{rgb.width, 1, 4, {}};
    for (const auto& p : pixels) {
        rgb.bytes.insert(rgb.bytes.end(), {p.r, p.g, p.b});
        // An alpha of 0 still leaves black text black.
        rgba.bytes.insert(rgba.bytes.end(), {p.r, p.g, p.b, 0});  // alpha plays no part
    }
    // RGB and RGBA input must give the same single-channel output.
    for (const auto& image : {rgb, rgba}) {
        const ocr::Image out = ocr::clean_for_ocr(image);
        ASSERT_EQ(out.channels, 1);
        ASSERT_EQ(out.width, image.width);
        ASSERT_EQ(out.bytes.size(), std::size(pixels));
        for (std::size_t i = 0; i < std::size(pixels); ++i) {
            EXPECT_EQ(out.bytes[i], pixels[i].expected) << pixels[i].name;
        }
    }
    // A one-channel image comes back unchanged.
    const ocr::Image grey{2, 1, 1, {7, 200}};
    EXPECT_EQ(ocr::clean_for_ocr(grey), grey);
}

TEST(clean_for_ocr, refuses_an_image_whose_size_does_not_add_up) {
    // 2 × 2 × 3 needs 12 bytes, not 11. Five channels fit neither layout even though the byte
    // count matches.
    EXPECT_THROW(ocr::clean_for_ocr({2, 2, 3, std::vector<std::uint8_t>(11)}),
                 std::invalid_argument);
    EXPECT_THROW(ocr::clean_for_ocr({1, 1, 5, std::vector<std::uint8_t>(5)}),
                 std::invalid_argument);
}

// Scaling a cleaned 300 dpi page down to 200: each new pixel is the area mean
// of the 1.5 x 1.5 old pixels it covers; scaling a picture up interpolates
// between the nearest old pixels.
TEST(scale_grey, averages_the_covered_area_or_interpolates) {
    // A 3 × 3 grid with 0 and 180 at opposite corners, so the averages of the two new halves
    // differ.
    const ocr::Image grey{3, 3, 1, {0, 90, 180, 90, 90, 90, 180, 90, 0}};
    const ocr::Image out = ocr::detail::scale_grey(grey, 2, 2);
    ASSERT_EQ(out.width, 2);
    ASSERT_EQ(out.height, 2);
    ASSERT_EQ(out.channels, 1);
    // Top left: 1 x 0 + 0.5 x 90 + 0.5 x 90 + 0.25 x 90, over 2.25 = 50.
    // Top right: 1 x 180 + 0.5 x 90 + 0.5 x 90 + 0.25 x 90, over 2.25 = 130.
    EXPECT_EQ(out.bytes, (std::vector<std::uint8_t>{50, 130, 130, 50}));
    // The same size gives back the same image, and 1 × 1 is the plain mean: 810 / 9 = 90.
    EXPECT_EQ(ocr::detail::scale_grey(grey, 3, 3), grey);
    EXPECT_EQ(ocr::detail::scale_grey(grey, 1, 1).bytes, (std::vector<std::uint8_t>{90}));

    // Two pixels, 0 and 100, to four: the inner new pixels lie a quarter and
    // three quarters of the way from the first old one to the second; the
    // outer ones take the nearest old pixel.
    EXPECT_EQ(ocr::detail::scale_grey({2, 1, 1, {0, 100}}, 4, 1).bytes,
              (std::vector<std::uint8_t>{0, 25, 75, 100}));

    // A zero width or height is refused.
    for (auto [w, h] : {std::pair{0, 1}, std::pair{1, 0}}) {
        EXPECT_THROW(ocr::detail::scale_grey(grey, w, h), std::invalid_argument);
    }
    // Only one-channel images of consistent size can be scaled: three bytes cannot fill 2 × 2.
    EXPECT_THROW(ocr::detail::scale_grey({2, 1, 3, std::vector<std::uint8_t>(6)}, 1, 1),
                 std::invalid_argument);
    EXPECT_THROW(ocr::detail::scale_grey({2, 2, 1, {1, 2, 3}}, 1, 1), std::invalid_argument);
}

// --- Tesseract's TSV output -------------------------------------------------

TEST(parse_tsv, converts_pixel_boxes_to_points_with_the_centre_as_top) {
    // At 200 dpi a pixel is 0.36 pt. Left 200 and width 100 give x0 72 and x1 108. The box spans
    // 100 to 150 px, so its centre, 125 px, gives top 45; its bottom edge gives 54, and its height
    // 18.
    const auto words = ocr::detail::parse_tsv(
        std::string(TSV_HEADING) + tsv_word(200, 100, 100, 50, "96.5", "Batch"), 200);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "Batch");
    EXPECT_DOUBLE_EQ(words[0].x0, 72.0);
    EXPECT_DOUBLE_EQ(words[0].x1, 108.0);
    EXPECT_DOUBLE_EQ(words[0].top, 45.0);
    EXPECT_DOUBLE_EQ(words[0].bottom, 54.0);
    EXPECT_DOUBLE_EQ(*words[0].height, 18.0);
    EXPECT_DOUBLE_EQ(*words[0].conf, 96.5);

    // The same box at 300 dpi is two thirds the size in points.
    const auto at300 = ocr::detail::parse_tsv(
        std::string(TSV_HEADING) + tsv_word(300, 150, 150, 75, "50", "x"), 300);
    ASSERT_EQ(at300.size(), 1u);
    EXPECT_DOUBLE_EQ(at300[0].x0, 72.0);
    EXPECT_DOUBLE_EQ(at300[0].bottom, 54.0);
}

TEST(parse_tsv, keeps_only_real_words) {
    struct Case {
        const char* name;
        std::string line;
        const char* kept;  // the text kept, or nullptr when the line is dropped
    };
    // Confidence -1 marks a non-word, while 0 is a real word. Words of bars and brackets only are
    // dropped unless a digit follows. Non-word levels, short lines and unreadable numbers are
    // dropped too.
    const Case cases[] = {
        {"confidence -1 dropped", tsv_word(0, 0, 9, 9, "-1", "ghost"), nullptr},
        {"confidence 0 kept", tsv_word(0, 0, 9, 9, "0", "faint"), "faint"},
        {"bar alone", tsv_word(0, 0, 9, 9, "90", "|"), nullptr},
        {"brackets and braces", tsv_word(0, 0, 9, 9, "90", "[]{}!"), nullptr},
        {"broken bar", tsv_word(0, 0, 9, 9, "90", "\u00A6|"), nullptr},
        {"bar before a digit kept", tsv_word(0, 0, 9, 9, "90", "|2345"), "|2345"},
        {"text trimmed", tsv_word(0, 0, 9, 9, "90", " Lot \r"), "Lot"},
        {"empty text", tsv_word(0, 0, 9, 9, "90", "  "), nullptr},
        {"line level", "4\t1\t1\t1\t1\t0\t0\t0\t9\t9\t-1\t\n", nullptr},
        {"too few fields", "5\t1\t1\t1\t1\t1\t0\t0\t9\t9\t90\n", nullptr},
        {"unreadable box", "5\t1\t1\t1\t1\t1\tx\t0\t9\t9\t90\tword\n", nullptr},
        {"unreadable confidence", tsv_word(0, 0, 9, 9, "high", "word"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto words = ocr::detail::parse_tsv(std::string(TSV_HEADING) + c.line, 200);
        if (c.kept) {
            ASSERT_EQ(words.size(), 1u);
            EXPECT_EQ(words[0].text, c.kept);
        } else {
            EXPECT_TRUE(words.empty());
        }
    }
    // The first line is the heading, whatever it holds.
    EXPECT_TRUE(ocr::detail::parse_tsv(tsv_word(0, 0, 9, 9, "90", "first"), 200).empty());
    // Empty output gives no words, not an error.
    EXPECT_TRUE(ocr::detail::parse_tsv("", 200).empty());
}

// --- finding Tesseract and its environment ------------------------------------

TEST(tesseract_command, variable_pointing_nowhere_makes_ocr_unavailable) {
    TempDir dir;
    testing::write_script(dir / "tesseract", "exit 0\n");
    ScopedEnv path("PATH", dir.path().string());
    {
        // A variable naming a missing file disables OCR instead of falling back to PATH.
        ScopedEnv named(ocr::TESSERACT_ENV, (dir / "nothing-here").string());
        EXPECT_EQ(ocr::tesseract_command(), std::nullopt);
        EXPECT_FALSE(ocr::ocr_available());
        EXPECT_THROW_MSG(ocr::ocr_image_file(dir / "page.png"), ocr::OcrError,
                         "tesseract is not available");
    }
    {
        ScopedEnv named(ocr::TESSERACT_ENV, std::nullopt);
        EXPECT_EQ(ocr::tesseract_command(), dir / "tesseract");
    }
    {
        // An empty value is treated like an unset one, so PATH is searched.
        ScopedEnv named(ocr::TESSERACT_ENV, std::string());  // empty counts as unset
        EXPECT_EQ(ocr::tesseract_command(), dir / "tesseract");
    }
    {
        ScopedEnv named(ocr::TESSERACT_ENV, std::nullopt);
        // No variable and no program on PATH: OCR is unavailable.
        ScopedEnv empty_path("PATH", (dir / "empty").string());
        EXPECT_FALSE(ocr::ocr_available());
    }
}

TEST(tesseract_environment, adds_bundled_language_data_and_thread_limit_but_keeps_user_values) {
    TempDir dir;
    const fs::path with_data = dir / "with";
    const fs::path without_data = dir / "without";
    fs::create_directories(with_data / "tessdata");
    fs::create_directories(without_data);
    const platform::Environment user{
        {"TESSDATA_PREFIX", "/mine"}, {"OMP_THREAD_LIMIT", "3"}, {"HOME", "/home/x"}};
    const platform::Environment bare{{"HOME", "/home/x"}};

    // Values the user already set win over the bundled ones.
    auto env = ocr::detail::environment(user, with_data);
    EXPECT_EQ(env, user);

    // Without them, the bundled tessdata folder is added and OpenMP is limited to one thread.
    env = ocr::detail::environment(bare, with_data);
    EXPECT_EQ(env.at("TESSDATA_PREFIX"), (with_data / "tessdata").string());
    EXPECT_EQ(env.at("OMP_THREAD_LIMIT"), "1");
    EXPECT_EQ(env.at("HOME"), "/home/x");

    // With no tessdata folder, or no base folder at all, no prefix is added.
    EXPECT_FALSE(ocr::detail::environment(bare, without_data).contains("TESSDATA_PREFIX"));
    EXPECT_FALSE(ocr::detail::environment(bare, std::nullopt).contains("TESSDATA_PREFIX"));

    // The no-argument form starts from this process's own environment.
    ScopedEnv prefix("TESSDATA_PREFIX", std::string("/from/user"));
    ScopedEnv threads("OMP_THREAD_LIMIT", std::nullopt);
    env = ocr::detail::environment();
    EXPECT_EQ(env.at("TESSDATA_PREFIX"), "/from/user");
    EXPECT_EQ(env.at("OMP_THREAD_LIMIT"), "1");
}

// --- one run, with a stand-in program ---------------------------------------

// A stand-in for Tesseract in a scratch folder, named by KESTROVA_TESSERACT.
class StandIn {
  public:
    // Members are built in declaration order: the folder, then the script inside it, then the
    // variable naming it. Destruction runs backwards, restoring the variable before the folder
    // goes.
    explicit StandIn(const std::string& body)
        : program_(testing::write_script(dir_ / "tesseract", body)),
          env_(ocr::TESSERACT_ENV, program_.string()) {}
    const TempDir& dir() const { return dir_; }
    fs::path log() const { return dir_ / "log"; }
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::ifstream in(log());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

  private:
    TempDir dir_;
    fs::path program_;
    ScopedEnv env_;
};

// Shell text that prints the TSV heading and one word line.
std::string print_tsv(const std::string& word_line) {
    // The heading and the word line go through printf, so the shell turns their escape sequences
    // into bytes.
    return "printf '" + std::string(TSV_HEADING) + "'\nprintf '" + word_line + "'\n";
}

TEST(ocr_image_file, runs_the_program_with_its_arguments_and_environment) {
    TempDir home;
    StandIn tesseract(
        "echo \"$@\" > \"$(dirname \"$0\")/log\"\n"
        "echo \"OMP=$OMP_THREAD_LIMIT\" >> \"$(dirname \"$0\")/log\"\n"
        "if [ \"$4\" = 300 ]; then\n" +
        print_tsv(tsv_word(300, 150, 150, 75, "88", "fine")) + "else\n" +
        print_tsv(tsv_word(200, 100, 100, 50, "77", "coarse")) + "fi\n");
    // Unset here, so the "OMP=1" in the log can only come from the environment OCR builds.
    ScopedEnv threads("OMP_THREAD_LIMIT", std::nullopt);
    const fs::path image = home / "page 1.png";

    // The defaults are 200 dpi, page segmentation mode 3 and English; the image is read and TSV
    // written to standard output.
    const auto coarse = ocr::ocr_image_file(image);
    ASSERT_EQ(coarse.size(), 1u);
    EXPECT_EQ(coarse[0].text, "coarse");
    // Each answer is scaled by its own resolution, so both words end at 108 pt.
    EXPECT_DOUBLE_EQ(coarse[0].x1, 108.0);
    EXPECT_EQ(
        tesseract.log_lines(),
        (std::vector<std::string>{image.string() + " - --dpi 200 --psm 3 -l eng tsv", "OMP=1"}));

    const auto fine = ocr::ocr_image_file(image, 300, 6, "deu");
    ASSERT_EQ(fine.size(), 1u);
    EXPECT_EQ(fine[0].text, "fine");
    EXPECT_DOUBLE_EQ(fine[0].x1, 108.0);
    EXPECT_EQ(tesseract.log_lines().at(0), image.string() + " - --dpi 300 --psm 6 -l deu tsv");
}

TEST(ocr_image_file, failure_names_what_tesseract_said) {
    const std::string long_text(400, 'x');
    struct Case {
        const char* name;
        std::string body;
        std::string message;
    };
    // The stderr text is trimmed; stdout is used when stderr is empty; text is cut to 300
    // characters; the exit status is given when nothing was said; invalid bytes become U+FFFD.
    const Case cases[] = {
        {"stderr trimmed", "echo partial\necho '  Error: cannot read image  ' >&2\nexit 1\n",
         "tesseract failed: Error: cannot read image"},
        {"stdout when stderr is empty", "echo ' only here '\nexit 2\n",
         "tesseract failed: only here"},
        {"cut to 300 characters", "echo " + long_text + " >&2\nexit 1\n",
         "tesseract failed: " + long_text.substr(0, 300)},
        {"nothing said", "exit 4\n", "tesseract failed: exit status 4"},
        {"invalid bytes replaced", "printf 'bad \\377 byte' >&2\nexit 1\n",
         "tesseract failed: bad \xEF\xBF\xBD byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandIn tesseract(c.body);
        EXPECT_THROW_MSG(ocr::ocr_image_file(tesseract.dir() / "page.png", 200, 3, "eng", 60s),
                         ocr::OcrError, c.message);
    }
}

TEST(ocr_image_file, run_past_the_time_limit_is_a_timeout) {
    StandIn tesseract("sleep 5\n");
    // A run past its limit is an OcrTimeout, not an OcrError, and the message gives the limit in
    // milliseconds.
    EXPECT_THROW_MSG(ocr::ocr_image_file(tesseract.dir() / "page.png", 200, 3, "eng", 200ms),
                     ocr::OcrTimeout, "tesseract took longer than 200 ms and was stopped");
}

TEST(ocr_image_file, output_that_is_not_utf8_is_read_with_replacement_characters) {
    // printf turns the octal escapes into bytes. The first word holds an invalid byte; the second
    // holds a valid two-byte sequence that must survive.
    StandIn tesseract(print_tsv(tsv_word(0, 0, 9, 9, "90", "Lot\\3774") +
                                tsv_word(20, 0, 9, 9, "90", "B\\303\\251la")));
    const auto words = ocr::ocr_image_file(tesseract.dir() / "page.png");
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text,
              "Lot\xEF\xBF\xBD"
              "4");
    EXPECT_EQ(words[1].text, "B\xC3\xA9la");
}

// --- rendering --------------------------------------------------------------

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
    // Reads four bytes at the offset as one big-endian number, the byte order PNG uses for chunk
    // fields.
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return v;
}

fs::path blank_pdf(const TempDir& dir, int pages, const char* name = "blank.pdf") {
    const fs::path pdf = dir / name;
    testing::write_pages(std::vector<testing::FixturePage>(static_cast<std::size_t>(pages)), pdf);
    return pdf;
}

TEST(render_pages, writes_numbered_greyscale_pngs_that_carry_the_resolution) {
    TempDir dir;
    std::vector<testing::FixturePage> pages(2);
    // The second page is landscape A4, so its width and height swap.
    pages[1].width = 842;
    pages[1].height = 595;
    testing::write_pages(pages, dir / "two.pdf");
    const fs::path out = dir / "nested" / "images";

    // Missing parent folders of the output folder are created.
    const auto paths = ocr::render_pages(dir / "two.pdf", 200, out);
    ASSERT_EQ(paths, (std::vector<fs::path>{out / "page-001.png", out / "page-002.png"}));
    const std::string png = testing::read_file(paths[0]);
    // Bytes 1 to 3 of the PNG signature spell PNG.
    ASSERT_EQ(png.substr(1, 3), "PNG");
    // The IHDR width is at offset 16 and the height at 20: 595.276 pt at 200 dpi is 1653.5,
    // rounded to 1654; 841.89 pt gives 2339.
    EXPECT_EQ(big_endian(png, 16), 1654u);  // 595.276 pt at 200 dpi
    EXPECT_EQ(big_endian(png, 20), 2339u);
    EXPECT_EQ(png.at(25), 0) << "colour type: greyscale";
    const auto phys = png.find("pHYs");
    ASSERT_NE(phys, std::string::npos);
    // 200 dots per inch divided by 0.0254 m per inch is 7874 per metre.
    EXPECT_EQ(big_endian(png, phys + 4), 7874u);  // 200 dpi in pixels per metre
    EXPECT_EQ(png.at(phys + 12), 1) << "unit: metre";
    EXPECT_EQ(big_endian(testing::read_file(paths[1]), 16), 2339u);

    // page_scale gives each page's size in points, one entry per page.
    EXPECT_EQ(ocr::page_scale(dir / "two.pdf").size(), 2u);
    EXPECT_NEAR(ocr::page_scale(dir / "two.pdf")[1].width, 842, 0.01);
    EXPECT_NEAR(ocr::page_scale(dir / "two.pdf")[1].height, 595, 0.01);
}

TEST(render_pages, without_a_folder_makes_a_temporary_one_and_cleans_it_on_failure) {
    TempDir tmp;
    // TMPDIR points into a test-owned folder, so any temporary folder left behind can be found.
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    TempDir dir;
    const auto paths = ocr::render_pages(blank_pdf(dir, 1), 50);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_TRUE(paths[0].parent_path().filename().string().starts_with("kestrova-ocr-"));
    EXPECT_EQ(paths[0].parent_path().parent_path(), tmp.path());
    // After a successful render, the caller deletes the temporary folder.
    fs::remove_all(paths[0].parent_path());

    testing::write_file(dir / "not.pdf", "this is no PDF");
    EXPECT_THROW(ocr::render_pages(dir / "not.pdf"), PdfError);
    EXPECT_THROW(ocr::page_scale(dir / "not.pdf"), PdfError);
    // A resolution of 0 is refused.
    EXPECT_THROW(ocr::render_pages(blank_pdf(dir, 1), 0), std::invalid_argument);
    // No failed call left its temporary folder behind.
    EXPECT_TRUE(testing::entries_starting_with(tmp.path(), "kestrova-ocr-").empty());
}

// --- a whole PDF, page by page ----------------------------------------------

// A stand-in that names the page it read (the image's name as its one word)
// and logs every run.
std::string page_echo(const std::string& before_output) {
    // The image's base name becomes the one word reported, e.g. page-002. Each image path is
    // appended to the log, and the shell text passed in runs before the output.
    return "name=$(basename \"$1\" .png)\n"
           "echo \"$1\" >> \"$(dirname \"$0\")/log\"\n" +
           before_output + "printf '" + TSV_HEADING +
           "'\nprintf '5\\t1\\t1\\t1\\t1\\t1\\t10\\t10\\t10\\t10\\t90\\t%s\\n' \"$name\"\n";
}

// tmpdir_ is declared after tmp_, so it is built from an existing path and restored before that
// folder is removed.
class OcrPdf : public ::testing::Test {
  protected:
    TempDir tmp_;
    ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
    TempDir dir_;

    void expect_no_temporary_folder_left() {
        EXPECT_TRUE(testing::entries_starting_with(tmp_.path(), "kestrova-ocr-").empty());
    }
};

TEST_F(OcrPdf, returns_pages_in_page_order_whatever_order_they_finish_in) {
    // The first page finishes last.
    StandIn tesseract(page_echo("[ \"$name\" = page-001 ] && sleep 0.5\n"));
    const auto pages = ocr::ocr_pdf(blank_pdf(dir_, 3), 50);
    ASSERT_EQ(pages.size(), 3u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        ASSERT_EQ(pages[i].size(), 1u);
        EXPECT_EQ(pages[i][0].text, "page-00" + std::to_string(i + 1));
    }
    const auto runs = tesseract.log_lines();
    ASSERT_EQ(runs.size(), 3u);
    // Page images are rendered into a kestrova-ocr- folder under TMPDIR.
    EXPECT_TRUE(fs::path(runs[0]).parent_path().filename().string().starts_with("kestrova-ocr-"));
    EXPECT_EQ(fs::path(runs[0]).parent_path().parent_path(), tmp_.path());
    expect_no_temporary_folder_left();
}

TEST_F(OcrPdf, passes_on_the_first_failure_in_page_order) {
    // Page 3 fails at once, page 2 a little later: page 2's failure counts.
    StandIn tesseract(
        page_echo("[ \"$name\" = page-002 ] && { sleep 0.5; echo 'two broke' >&2; exit 1; }\n"
                  "[ \"$name\" = page-003 ] && { echo 'three broke' >&2; exit 1; }\n"));
    // Four workers run the pages at once. Page 3 fails first in time, yet page 2's failure is the
    // one reported.
    EXPECT_THROW_MSG(ocr::ocr_pdf(blank_pdf(dir_, 3), 50, 3, 4, 60s), ocr::OcrError,
                     "tesseract failed: two broke");
    expect_no_temporary_folder_left();
}

TEST_F(OcrPdf, starts_no_further_page_after_a_failure) {
    // With one worker, page 1's failure must stop pages 2 and 3 from starting; the log shows one
    // run.
    StandIn tesseract(page_echo("[ \"$name\" = page-001 ] && { echo broke >&2; exit 1; }\n"));
    EXPECT_THROW_MSG(ocr::ocr_pdf(blank_pdf(dir_, 3), 50, 3, 1, 60s), ocr::OcrError,
                     "tesseract failed: broke");
    ASSERT_EQ(tesseract.log_lines().size(), 1u);
    EXPECT_EQ(fs::path(tesseract.log_lines()[0]).filename(), "page-001.png");
    expect_no_temporary_folder_left();
}

TEST_F(OcrPdf, time_out_and_unreadable_files_leave_no_temporary_folder) {
    StandIn slow("sleep 5\n");
    // Each run sleeps past the 200 ms limit.
    EXPECT_THROW(ocr::ocr_pdf(blank_pdf(dir_, 2), 50, 3, 4, 200ms), ocr::OcrTimeout);
    expect_no_temporary_folder_left();

    // The PDF header is present but the rest is broken.
    testing::write_file(dir_ / "not.pdf", "%PDF-1.4 broken");
    EXPECT_THROW(ocr::ocr_pdf(dir_ / "not.pdf", 50), PdfError);
    expect_no_temporary_folder_left();
}

// A well-formed PDF whose page tree is empty (the fixture generator always
// writes at least one page).
fs::path pageless_pdf(const TempDir& dir) {
    // Each object's byte offset is recorded, because the cross-reference table must give exact
    // offsets.
    std::string pdf = "%PDF-1.4\n";
    const std::string objects[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [] /Count 0 >>"};
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 3\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char entry[32];
        // Each cross-reference entry is exactly 20 bytes: a ten-digit offset, the generation, "n"
        // and the line end.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    // startxref gives the byte offset of the xref keyword.
    pdf += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    testing::write_file(dir / "pageless.pdf", pdf);
    return dir / "pageless.pdf";
}

TEST_F(OcrPdf, pdf_without_pages_gives_no_pages_and_runs_nothing) {
    StandIn tesseract(page_echo(""));
    EXPECT_TRUE(ocr::ocr_pdf(pageless_pdf(dir_), 50).empty());
    EXPECT_TRUE(tesseract.log_lines().empty());
    EXPECT_TRUE(ocr::page_scale(pageless_pdf(dir_)).empty());
    expect_no_temporary_folder_left();
}

// Bounds of one reading: a document of more pages than OCR takes on is
// refused before anything is rendered; a reading past its deadline is stopped;
// page images live in a folder only the user may enter and each is gone once
// it has been read.
TEST_F(OcrPdf, caps_pages_and_time_and_keeps_no_page_image) {
    {
        StandIn tesseract(page_echo(""));
        // The page count is checked before rendering: 31 is over the limit of 30, and the log
        // stays empty.
        EXPECT_THROW_MSG(ocr::ocr_pdf(blank_pdf(dir_, 31), 50), ocr::OcrError,
                         "the document has 31 pages; OCR reads at most 30");
        EXPECT_TRUE(tesseract.log_lines().empty());
    }
    {
        StandIn tesseract(page_echo(
            "[ \"$(stat -c %a \"$(dirname \"$1\")\")\" = 700 ] || { echo 'folder open to others' >&2; exit 1; }\n"
            "[ \"$name\" = page-003 ] && [ -e \"$(dirname \"$1\")/page-001.png\" ] && "
            "{ echo 'page 1 kept' >&2; exit 1; }\n"));
        EXPECT_EQ(ocr::ocr_pdf(blank_pdf(dir_, 3), 50, 3, 1).size(), 3u);
    }
    {
        StandIn slow(page_echo("sleep 0.4\n"));
        // At 0.4 s per page on one worker, the 700 ms deadline for the whole reading stops it
        // before a fourth page.
        EXPECT_THROW_MSG(ocr::ocr_pdf(blank_pdf(dir_, 8), 50, 3, 1, 60s, 700ms), ocr::OcrError,
                         "OCR took longer than 700 ms and was stopped");
        EXPECT_LT(slow.log_lines().size(), 4u);
    }
    expect_no_temporary_folder_left();
}

// Both readings side by side: each page is drawn once, its lower resolution
// scaled from the higher; every image is read in a folder of its resolution.
TEST_F(OcrPdf, readings_at_two_resolutions_share_one_rendering_and_the_workers) {
    StandIn tesseract(page_echo(
        "[ \"$(stat -c %a \"$(dirname \"$1\")\")\" = 700 ] || { echo 'folder open to others' >&2; exit 1; }\n"
        "[ \"$(basename \"$(dirname \"$1\")\")\" = \"$4\" ] || { echo 'wrong folder' >&2; exit 1; }\n"
        "od -An -tu1 -j16 -N8 \"$1\" | tr -s ' ' > \"$(dirname \"$0\")/$name-$4.size\"\n"));
    const auto readings = ocr::ocr_pdf_readings(blank_pdf(dir_, 2), {50, 100}, 3, 4, 60s);
    ASSERT_EQ(readings.size(), 2u);
    for (const auto& reading : readings) {
        EXPECT_FALSE(reading.failure);
        ASSERT_EQ(reading.pages.size(), 2u);
        EXPECT_EQ(reading.pages[1][0].text, "page-002");
    }
    // Two pages at two resolutions give four runs.
    EXPECT_EQ(tesseract.log_lines().size(), 4u);
    // A4 drawn at 50 dpi is 414 x 585 pixels, and so is its scaled image.
    EXPECT_EQ(testing::read_file(tesseract.dir() / "page-001-50.size"), " 0 0 1 158 0 0 2 73\n");
    // At 100 dpi, 3 × 256 + 59 = 827 and 4 × 256 + 146 = 1170, matching A4 at 100 dpi.
    EXPECT_EQ(testing::read_file(tesseract.dir() / "page-001-100.size"), " 0 0 3 59 0 0 4 146\n");
    expect_no_temporary_folder_left();
}

// A failure stops its own reading and the later ones, never an earlier one:
// the main reading is judged before the confirming one's failure counts.
TEST_F(OcrPdf, a_failed_reading_stops_later_readings_and_leaves_earlier_ones) {
    {
        // Only the 100 dpi reading fails, so the 50 dpi reading still returns all three pages.
        StandIn tesseract(page_echo("[ \"$4\" = 100 ] && { echo 'fine broke' >&2; exit 1; }\n"));
        const auto readings = ocr::ocr_pdf_readings(blank_pdf(dir_, 3), {50, 100}, 3, 1, 60s);
        EXPECT_FALSE(readings[0].failure);
        EXPECT_EQ(readings[0].pages.size(), 3u);
        ASSERT_TRUE(readings[1].failure);
        // Failures are kept as exception pointers in the reading rather than thrown.
        EXPECT_THROW_MSG(std::rethrow_exception(readings[1].failure), ocr::OcrError,
                         "tesseract failed: fine broke");
    }
    {
        StandIn tesseract(page_echo("[ \"$4\" = 50 ] && { echo 'coarse broke' >&2; exit 1; }\n"));
        const auto readings = ocr::ocr_pdf_readings(blank_pdf(dir_, 3), {50, 100}, 3, 1, 60s);
        ASSERT_TRUE(readings[0].failure);
        EXPECT_THROW_MSG(std::rethrow_exception(readings[0].failure), ocr::OcrError,
                         "tesseract failed: coarse broke");
        // One worker: the first image (page 1 at 100 dpi) and the failing one
        // ran; nothing after them, and the later reading has the same failure.
        EXPECT_EQ(tesseract.log_lines().size(), 2u);
        // The later reading carries the very same exception, not a copy.
        EXPECT_EQ(readings[1].failure, readings[0].failure);
        EXPECT_TRUE(readings[1].pages.empty());
    }
    // Repeated resolutions and an empty list are refused.
    EXPECT_THROW(ocr::ocr_pdf_readings(blank_pdf(dir_, 1), {50, 50}), std::invalid_argument);
    EXPECT_THROW(ocr::ocr_pdf_readings(blank_pdf(dir_, 1), {}), std::invalid_argument);
    expect_no_temporary_folder_left();
}

TEST_F(OcrPdf, refuses_bad_arguments) {
    // Zero workers is refused, and so is a resolution as high as 5000.
    EXPECT_THROW(ocr::ocr_pdf(blank_pdf(dir_, 1), 200, 3, 0), std::invalid_argument);
    EXPECT_THROW(ocr::ocr_pdf(blank_pdf(dir_, 1), 5000), std::invalid_argument);
}

// --- the real Tesseract -------------------------------------------------------

TEST(real_tesseract, reads_the_words_of_an_image_certificate_in_points) {
    // With the variable unset, the real Tesseract is looked up on PATH.
    ScopedEnv named(ocr::TESSERACT_ENV, std::nullopt);
    if (!ocr::ocr_available()) GTEST_SKIP() << "tesseract is not installed";
    TempDir dir;
    testing::CocFixture fixture = testing::sample_coc();
    fixture.render = testing::Render::image;
    testing::write_coc(fixture, dir / "image.pdf");

    const auto pages = ocr::ocr_pdf(dir / "image.pdf");
    ASSERT_EQ(pages.size(), 1u);
    const auto& words = pages[0];
    // Finds the first word whose text matches exactly.
    auto find = [&](const std::string& text) {
        return std::find_if(words.begin(), words.end(),
                            [&](const PageWord& w) { return w.text == text; });
    };
    ASSERT_NE(find(fixture.doc_no), words.end());
    const auto hereby = find("Hereby");
    ASSERT_NE(hereby, words.end());
    for (const auto& w : words) {
        SCOPED_TRACE(w.text);
        EXPECT_GE(w.x0, 0);
        EXPECT_LE(w.x1, fixture.page_width);
        EXPECT_GT(w.bottom, w.top);
        EXPECT_LE(w.bottom, fixture.page_height);
        // Words under the minimum confidence never reach the result.
        EXPECT_GE(*w.conf, ocr::MIN_WORD_CONFIDENCE);
        EXPECT_NE(w.text, "|");
    }
    // A 9 pt line is about 9 pt high once converted to points.
    EXPECT_GT(*hereby->height, 5.0);
    EXPECT_LT(*hereby->height, 14.0);
}

}  // namespace
}  // namespace kestrova
