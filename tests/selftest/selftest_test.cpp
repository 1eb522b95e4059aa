// The self-test as users run it: the built program with "--selftest", in an
// environment without a display.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "core/common/paths.hpp"
#include "core/common/temp_folder.hpp"
#include "core/ocr/ocr.hpp"
#include "gui/style/branding.hpp"
#include "platform/process.hpp"
#include "support/stand_in.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

using testing::TempDir;
using testing::write_script;

// This process's environment without any display or toolkit platform, and
// with XDG_RUNTIME_DIR unset (the toolkit would otherwise complain about it).
platform::Environment headless_environment() {
    // Besides the display variables, KESTROVA_ASSETS_DIR is removed so the program uses its
    // default asset lookup unless a test sets it again.
    platform::Environment env = platform::current_environment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR",
                             "KESTROVA_ASSETS_DIR"}) {
        env.erase(name);
    }
    return env;
}

platform::ProcessResult run_selftest(const platform::Environment& env,
                                     const std::filesystem::path& program = KESTROVA_BINARY) {
    platform::ProcessOptions options;
    options.environment = env;
    // The program runs as a child process with a 120-second limit; the default program is the
    // built one.
    options.time_limit = std::chrono::seconds(120);
    return platform::run_process(program, {"--selftest"}, options);
}

TEST(selftest, passes_with_ocr_and_says_nothing_else) {
    const auto tesseract = ocr::tesseract_command();
    ASSERT_TRUE(tesseract.has_value()) << "the tests need the real tesseract";
    const auto result = run_selftest(headless_environment());
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Exactly two lines on standard output, the first naming the Tesseract found, and nothing on
    // error output.
    EXPECT_EQ(result.out,
              "OCR ok: " + path_to_utf8(*tesseract) + "\nselftest ok: Tarvik Kestrova 1.1.6\n");
    EXPECT_EQ(result.err, "");
}

TEST(selftest, missing_assets_are_listed_in_one_line_before_ocr_runs) {
    const TempDir empty;
    const std::filesystem::path assets = empty / "a";
    std::filesystem::create_directory(assets);
    platform::Environment env = headless_environment();
    env["KESTROVA_ASSETS_DIR"] = path_to_utf8(assets);
    // A Tesseract that fails on any call: the asset check must stop first.
    env["KESTROVA_TESSERACT"] =
        path_to_utf8(write_script(empty / "tesseract", "echo 'must not run' >&2\nexit 3"));

    const auto result = run_selftest(env);
    EXPECT_EQ(result.exit_code, 1);
    const std::string a = path_to_utf8(assets);
    // An empty assets folder gives all three files, in this fixed order, comma-separated on one
    // line.
    EXPECT_EQ(result.err, "missing assets: " + a + "/icon.png, " + a + "/icon.ico, " + a +
                              "/tarvik_wordmark.png\n");
    EXPECT_EQ(result.out, "");
}

TEST(selftest, without_tesseract_passes_and_says_ocr_is_optional_here) {
    const TempDir empty;
    platform::Environment env = headless_environment();
    env["KESTROVA_TESSERACT"] = path_to_utf8(empty / "nowhere" / "tesseract");
    // Both the explicit path and PATH lead nowhere, so no Tesseract is found at all, yet the
    // self-test still passes.
    env["PATH"] = path_to_utf8(empty.path());
    const auto result = run_selftest(env);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "OCR not available here (optional outside the Windows build)\n"
              "selftest ok: Tarvik Kestrova 1.1.6\n");
    EXPECT_EQ(result.err, "");
}

TEST(selftest, a_missing_text_helper_is_an_unhandled_failure) {
    const TempDir empty;
    platform::Environment env = headless_environment();
    // Pointing the helper at a file that does not exist must end the run with exit code 1 and
    // exactly one line of error.
    env["KESTROVA_PDFTEXT"] = path_to_utf8(empty / "kestrova-pdftext");
    const auto result = run_selftest(env);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("second text engine could not be started"), std::string::npos)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

TEST(selftest, a_failing_tesseract_is_an_unhandled_failure) {
    const TempDir dir;
    platform::Environment env = headless_environment();
    env["KESTROVA_TESSERACT"] =
        path_to_utf8(write_script(dir / "tesseract", "echo 'no language data' >&2\nexit 1"));
    const auto result = run_selftest(env);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("tesseract failed: "), std::string::npos) << result.err;
    // The failure message carries Tesseract's own error output.
    EXPECT_NE(result.err.find("no language data"), std::string::npos) << result.err;
}

// A copy of the program outside the build folder, as installed in
// {prefix}/bin, finds its assets in {prefix}/share/tarvik-kestrova/assets.
TEST(selftest, an_installed_program_takes_its_assets_from_its_share_folder) {
    // The system's temporary folder: the tests' own lies inside the build.
    const TempFolder prefix("kestrova-install-test-");
    std::filesystem::create_directories(prefix.path() / "bin");
    const std::filesystem::path program = prefix.path() / "bin" / "kestrova";
    std::error_code linked;
    std::filesystem::create_hard_link(KESTROVA_BINARY, program, linked);
    // A hard link is tried first and a copy is made when linking fails, for instance across file
    // systems.
    if (linked) std::filesystem::copy_file(KESTROVA_BINARY, program);
    const std::filesystem::path assets = prefix.path() / "share" / "tarvik-kestrova" / "assets";
    const std::string a = path_to_utf8(assets);

    const auto bare = run_selftest(headless_environment(), program);
    EXPECT_EQ(bare.exit_code, 1);
    // The missing paths lie under the prefix's share folder, so the program found its assets from
    // its own location.
    EXPECT_EQ(bare.err, "missing assets: " + a + "/icon.png, " + a + "/icon.ico, " + a +
                            "/tarvik_wordmark.png\n");

    std::filesystem::create_directories(assets);
    // The test itself runs from the build and sees the source tree's files.
    for (const auto& file :
         {branding::icon_png_path(), branding::icon_ico_path(), branding::wordmark_path()}) {
        std::filesystem::copy_file(file, assets / file.filename());
    }
    const auto complete = run_selftest(headless_environment(), program);
    EXPECT_EQ(complete.exit_code, 0) << complete.err;
    // Only the end is checked, since the OCR line before it depends on the machine.
    EXPECT_TRUE(complete.out.ends_with("selftest ok: Tarvik Kestrova 1.1.6\n")) << complete.out;
}

// Tesseract reads the real image well here; a stand-in that answers with
// chosen words shows what the self-test makes of a misreading. It also keeps
// the image and its arguments for a look afterwards.
TEST(selftest, only_the_document_number_decides_the_smoke_test) {
    struct Case {
        const char* name;
        const char* words;  // as Tesseract would read them
        int exit_code;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"label misread, number kept", "Docurnent No:3029895.", 0, "OCR ok: ", ""},
        {"number misread", "Document No: 302989S", 1, "",
         "OCR smoke test failed; read: 'Document No: 302989S'\n"},
        {"nothing read", "", 1, "", "OCR smoke test failed; read: ''\n"},
    };
    for (const Case& c : cases) {
        const TempDir dir;
        std::string tsv =
            "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop"
            "\twidth\theight\tconf\ttext\n";
        int n = 0;
        std::string words = c.words;
        // Each space-separated word becomes one level-5 row, numbered from 1 and placed at left
        // 30+100n: "Document No: 302989S" gives three rows at 130, 230 and 330. An empty text
        // gives only the header.
        for (std::size_t start = 0; start < words.size();) {
            // find gives npos for the last word, and min turns that into the string's end; start
            // then passes the size and the loop ends.
            const std::size_t end = std::min(words.find(' ', start), words.size());
            ++n;
            tsv += "5\t1\t1\t1\t1\t" + std::to_string(n) + "\t" + std::to_string(30 + 100 * n) +
                   "\t50\t90\t40\t91\t" + words.substr(start, end - start) + "\n";
            start = end + 1;
        }
        testing::write_file(dir / "answer.tsv", tsv);
        const auto tesseract = write_script(
            dir / "tesseract", "cp \"$1\" '" + path_to_utf8(dir / "seen.png") +
                                   "'\necho \"$@\" > '" + path_to_utf8(dir / "args") + "'\ncat '" +
                                   path_to_utf8(dir / "answer.tsv") + "'");
        platform::Environment env = headless_environment();
        env["KESTROVA_TESSERACT"] = path_to_utf8(tesseract);

        const auto result = run_selftest(env);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.name << ": " << result.err;
        EXPECT_TRUE(result.out.starts_with(c.out)) << c.name << ": " << result.out;
        EXPECT_EQ(result.err, c.err) << c.name;

        // The image: smoke.png in a kestrova-selftest- folder that is gone
        // again, recognised at 300 dpi with mode 3 in English.
        const std::string args = testing::read_file(dir / "args");
        // The first argument is the image path; the rest must match exactly.
        const std::filesystem::path image = path_from_utf8(args.substr(0, args.find(' ')));
        EXPECT_EQ(image.filename(), "smoke.png") << c.name;
        EXPECT_TRUE(image.parent_path().filename().string().starts_with("kestrova-selftest-"))
            << c.name << ": " << args;
        // The folder that held the image is removed once the run ends.
        EXPECT_FALSE(std::filesystem::exists(image.parent_path())) << c.name;
        // "-" as the output name makes Tesseract write its TSV to standard output, which the
        // script imitates with cat.
        EXPECT_EQ(args.substr(args.find(' ')), " - --dpi 300 --psm 3 -l eng tsv\n") << c.name;
        // 900 × 160 grey pixels, white but for black text whose top-left
        // corner is at (30, 50).
        const QImage seen(QString::fromStdString(path_to_utf8(dir / "seen.png")));
        ASSERT_EQ(seen.size(), QSize(900, 160)) << c.name;
        EXPECT_EQ(seen.format(), QImage::Format_Grayscale8) << c.name;
        int ink = 0, stray = 0, darkest = 255;
        for (int y = 0; y < seen.height(); ++y) {
            const uchar* row = seen.constScanLine(y);
            for (int x = 0; x < seen.width(); ++x) {
                if (row[x] == 255) continue;
                // Any non-white pixel left of x 30 or above y 50 counts as stray; all others count
                // as ink.
                ++(x < 30 || y < 50 ? stray : ink);
                darkest = std::min<int>(darkest, row[x]);
            }
        }
        EXPECT_EQ(stray, 0) << c.name;
        // More than 2000 non-white pixels reaching pure black show real text was drawn.
        EXPECT_GT(ink, 2000) << c.name;
        EXPECT_EQ(darkest, 0) << c.name;
    }
}

}  // namespace
}  // namespace kestrova
