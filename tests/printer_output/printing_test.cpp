// Printer queries and printing through the CUPS commands, with stand-in
// lpstat and lp scripts put first on PATH, and the temporary print folder
// watched through TMPDIR.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "core/coc_parser/text_extractor.hpp"
#include "core/pdf/pdf_error.hpp"
#include "platform/process.hpp"
#include "core/printer/printer_output.hpp"
#include "core/printer/spool.hpp"
#include "support/coc_fixture.hpp"
#include "support/expect_throw_msg.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/stand_in.hpp"

namespace kestrova::printer {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_script;

std::vector<std::string> read_lines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    // A file that cannot be opened gives an empty list, since getline fails at once.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(folder)) found.push_back(e.path());
    return found;
}

// ---- printer queries -----------------------------------------------------------

// A folder with a stand-in lpstat that answers "-a" and "-d" with the given
// texts; PATH holds only that folder (and the system folders for the shell).
class LpstatStandIn {
  public:
    // `v_output` answers "lpstat -v queue" (the queue's device) with
    // "device for {queue}: {v_output}"; empty: lpstat fails as for an unknown queue.
    LpstatStandIn(const std::string& a_output, const std::string& d_output, int exit_code = 0,
                  const std::string& v_output = "")
        : path_("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin") {
        write_file(dir_ / "a.txt", a_output);
        write_file(dir_ / "d.txt", d_output);
        // -a and -d print their file and then leave through the final exit, so a failing lpstat
        // still prints its output; -v exists only when a device text is given, and anything else
        // exits 9 from inside the case.
        write_script(dir_ / "bin", "lpstat",
                     "case \"$1\" in\n"
                     "  -a) cat '" + (dir_ / "a.txt").string() + "' ;;\n"
                     "  -d) cat '" + (dir_ / "d.txt").string() + "' ;;\n" +
                     (v_output.empty() ? std::string()
                                       : "  -v) echo \"device for $2: " + v_output + "\" ;;\n") +
                     "  *) exit 9 ;;\n"
                     "esac\n"
                     "exit " + std::to_string(exit_code));
    }

  private:
    static void write_file(const fs::path& path, const std::string& text) {
        // Binary mode writes the text without any newline translation.
        std::ofstream(path, std::ios::binary) << text;
    }
    // dir_ is declared before path_ because path_'s initialiser reads dir_; members are built in
    // that order and torn down in reverse, so PATH is restored before the folder is removed.
    TempDir dir_;
    ScopedEnv path_;
};

TEST(list_printers, takes_the_first_word_of_every_non_blank_line) {
    // Blank and whitespace-only lines are skipped, and a tab ends the first word as a space does.
    LpstatStandIn lpstat(
        "Office_Printer accepting requests since Wed 16 Dec 2026 10:00:00\n"
        "\n"
        "   \n"
        "Tarvik_Kestrova accepting requests since Wed 16 Dec 2026 09:00:00\n"
        "Label-Printer\tnot accepting requests\n",
        "system default destination: Tarvik_Kestrova\n");
    EXPECT_EQ(list_printers(),
              (std::vector<std::string>{"Office_Printer", "Tarvik_Kestrova", "Label-Printer"}));
    // True here because the second listed queue is the virtual printer's.
    EXPECT_TRUE(virtual_printer_installed());
}

TEST(default_printer, is_the_text_after_the_first_colon) {
    struct Case {
        const char* name;
        const char* output;
        std::optional<std::string> expected;
    };
    // Only the first colon splits the line, so "ipp:host" survives whole; a line with no colon, or
    // nothing after it, gives no default.
    const Case cases[] = {
        {"named", "system default destination: Office_Printer\n", "Office_Printer"},
        {"blanks around", "system default destination:   Office_Printer  \n", "Office_Printer"},
        {"colon in name", "system default destination: ipp:host\n", "ipp:host"},
        {"no default", "no system default destination\n", std::nullopt},
        {"empty after colon", "system default destination:   \n", std::nullopt},
        {"no output", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LpstatStandIn lpstat("", c.output);
        EXPECT_EQ(default_printer(), c.expected);
    }
}

TEST(printer_queries, virtual_printer_as_default_with_one_other_printer) {
    // The situation the job pipeline must see through: the default is the
    // virtual printer, and exactly one real printer exists besides it.
    LpstatStandIn lpstat(
        "Tarvik_Kestrova accepting requests since today\nOffice_Printer accepting requests\n",
        "system default destination: Tarvik_Kestrova\n");
    const auto def = default_printer();
    ASSERT_TRUE(def.has_value());
    // The default is the virtual printer, and filtering it out of the list leaves exactly one real
    // printer.
    EXPECT_TRUE(is_virtual_printer(*def));
    std::vector<std::string> real;
    for (const auto& p : list_printers())
        if (!is_virtual_printer(p)) real.push_back(p);
    EXPECT_EQ(real, std::vector<std::string>{"Office_Printer"});
    EXPECT_TRUE(virtual_printer_installed());
}

TEST(printer_queries, failures_give_no_printers_and_no_default) {
    {
        SCOPED_TRACE("lpstat missing");
        TempDir empty;
        ScopedEnv path("PATH", empty.path().string());
        EXPECT_TRUE(list_printers().empty());
        EXPECT_EQ(default_printer(), std::nullopt);
        EXPECT_FALSE(virtual_printer_installed());
    }
    {
        SCOPED_TRACE("lpstat fails (no scheduler)");
        // Exit code 1 throws the output away even though lpstat printed a printer and a default.
        LpstatStandIn lpstat("Office_Printer accepting\n", "system default destination: X\n", 1);
        EXPECT_TRUE(list_printers().empty());
        EXPECT_EQ(default_printer(), std::nullopt);
    }
    {
        SCOPED_TRACE("lpstat hangs past the limit");
        TempDir dir;
        // exec makes sleep the process that was started, so stopping it at the limit leaves no
        // child behind holding the output open.
        write_script(dir / "bin", "lpstat", "exec sleep 30");
        ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
        // The detail overloads take the time limit, so 200 ms stands in for the usual one.
        EXPECT_TRUE(detail::list_printers(200ms).empty());
        EXPECT_EQ(detail::default_printer(200ms), std::nullopt);
    }
}

TEST(virtual_printer_installed, false_when_only_real_printers_are_listed) {
    {
        LpstatStandIn lpstat("Office_Printer accepting\nTarvik_Kestrova_2 accepting\n", "");
        // A queue whose name merely starts with the virtual printer's name does not count: the
        // match is on the whole name.
        EXPECT_FALSE(virtual_printer_installed());
    }
    // Queue names ignore letter case.
    LpstatStandIn lpstat("Office_Printer accepting\ntarvik_kestrova accepting\n", "");
    EXPECT_TRUE(virtual_printer_installed());
}

TEST(leads_to_virtual_printer, by_any_name_or_by_the_queues_device) {
    {
        // The device answer names the virtual printer's backend, so any queue reporting it leads
        // there.
        LpstatStandIn lpstat("", "", 0, "tarvik-kestrova:/var/spool/tarvik-kestrova");
        EXPECT_TRUE(leads_to_virtual_printer("Office_Printer"));  // a second queue on our backend
        // Recognised by name despite the other letter case and the /copies instance part.
        EXPECT_TRUE(leads_to_virtual_printer("tarvik_KESTROVA/copies"));
        // x.pdf does not exist, yet the error is the refusal, not PdfError, so the queue is
        // checked before the file is read.
        EXPECT_THROW_MSG(send_to_printer(fs::path("x.pdf"), "Office_Printer"), std::invalid_argument,
                         VIRTUAL_PRINTER_REFUSAL);
    }
    {
        LpstatStandIn lpstat("", "", 0, "ipp://printer.local/ipp/print");
        EXPECT_FALSE(leads_to_virtual_printer("Office_Printer"));
    }
    LpstatStandIn unknown("", "");
    // With no -v branch the lpstat script exits 9, and an unknown queue gives false rather than an
    // error.
    EXPECT_FALSE(leads_to_virtual_printer("Office_Printer"));
}

// ---- send_to_printer -------------------------------------------------------------

// A private temporary folder (TMPDIR), an off-centre one-page PDF, and a
// stand-in lp whose behaviour each test chooses. The recording lp writes its
// arguments one per line and keeps a copy of the file it was given, since the
// original disappears with the temporary folder.
class SendToPrinter : public ::testing::Test {
  protected:
    void SetUp() override {
        // TMPDIR points at tmp_, so it is created before any print run needs it.
        fs::create_directories(tmp_);
        testing::FixturePage page;
        // Placed at 20,30, this content is far from the page centre, so centring it moves it
        // visibly.
        page.rects.push_back({20, 30, 300, 200, 0, 0, 0, true});
        page.texts.push_back({25, 260, "Off-centre content", 12});
        testing::write_pages({page}, pdf_);
        original_ = testing::read_file(pdf_);
    }

    void use_lp(const std::string& body) {
        write_script(dir_ / "bin", "lp", body);
        // emplace destroys any earlier ScopedEnv before the new one sets PATH, so a test may
        // switch lp scripts several times.
        path_.emplace("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin");
    }
    void use_recording_lp() {
        // eval takes the last argument, the file: with seven arguments $# is 7 and eval runs
        // last=${7}. The copy is kept because the file vanishes with its temporary folder.
        use_lp("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args_.string() +
               "'\n"
               "eval last=\\${$#}\n"
               "cp \"$last\" '" + printed_.string() + "'\n");
    }

    // The temporary print folder must be gone whatever happened.
    void expect_no_temporary_folder() const {
        // The streamed message is evaluated only when the check fails, so front() is never called
        // on an empty list.
        EXPECT_TRUE(entries(tmp_).empty()) << "left in TMPDIR: " << entries(tmp_).front();
    }

    TempDir dir_;
    fs::path tmp_ = dir_ / "tmp";
    ScopedEnv tmpdir_{"TMPDIR", tmp_.string()};
    std::optional<ScopedEnv> path_;
    fs::path pdf_ = dir_ / "CoC 3029895 - CHECKED.pdf";
    fs::path args_ = dir_ / "lp-args.txt";
    fs::path printed_ = dir_ / "printed.pdf";
    std::string original_;
};

TEST_F(SendToPrinter, runs_lp_with_a_centred_copy_and_removes_it) {
    use_recording_lp();
    send_to_printer(pdf_, "Office_Printer", "CoC 3029895");

    const auto args = read_lines(args_);
    // Seven arguments: -d printer, -t title, -o fit-to-page, then the path of the temporary copy.
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 6),
              (std::vector<std::string>{"-d", "Office_Printer", "-t", "CoC 3029895", "-o",
                                        "fit-to-page"}));
    const fs::path copy = args[6];
    EXPECT_EQ(copy.filename(), pdf_.filename());
    // The copy keeps the saved file's name but lives in a kestrova-print- folder directly under
    // TMPDIR.
    EXPECT_EQ(copy.parent_path().parent_path(), tmp_);
    EXPECT_EQ(copy.parent_path().filename().string().rfind("kestrova-print-", 0), 0u);
    expect_no_temporary_folder();

    // What reached the printer is centred; the saved file is untouched.
    const auto pages = coc_parser::extract_pages(printed_);
    ASSERT_EQ(pages.size(), 1u);
    const auto box = content_bbox(pages[0]);
    ASSERT_TRUE(box);
    EXPECT_NEAR((box->x0 + box->x1) / 2, pages[0].width / 2, 1.0);
    EXPECT_NEAR((box->top + box->bottom) / 2, pages[0].height / 2, 1.0);
    // The copy that reached lp is centred, while the saved file keeps its original bytes.
    EXPECT_EQ(testing::read_file(pdf_), original_);
}

TEST_F(SendToPrinter, title_defaults_to_the_file_name) {
    use_recording_lp();
    send_to_printer(pdf_, "Office_Printer");
    const auto args = read_lines(args_);
    ASSERT_EQ(args.size(), 7u);
    // With no title given, the fourth argument is the file name with its extension.
    EXPECT_EQ(args[3], "CoC 3029895 - CHECKED.pdf");
}

TEST_F(SendToPrinter, refuses_the_virtual_printer_under_both_names) {
    use_recording_lp();
    for (const char* name : {PRINTER_NAME, QUEUE_NAME}) {
        SCOPED_TRACE(name);
        EXPECT_THROW_MSG(send_to_printer(pdf_, name), std::invalid_argument,
                         "refusing to print back into the virtual printer");
        // No args file means lp never ran, so the refusal comes first.
        EXPECT_FALSE(fs::exists(args_));
        expect_no_temporary_folder();
    }
}

TEST_F(SendToPrinter, lp_failure_message_comes_from_its_output) {
    struct Case {
        const char* name;
        const char* script;
        const char* message;
    };
    // Error output wins over standard output and is trimmed; no output, blank output, or death by
    // a signal falls back to "lp failed".
    const Case cases[] = {
        {"error output first", "echo 'ignored stdout'; echo '  lp: The printer or class does not exist.  ' >&2; exit 1",
         "lp: The printer or class does not exist."},
        {"standard output when no error output", "echo 'lp: queue paused'; exit 2",
         "lp: queue paused"},
        {"no output at all", "exit 1", "lp failed"},
        {"blank output only", "echo '   '; echo >&2; exit 1", "lp failed"},
        {"killed by a signal", "kill -TERM $$", "lp failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_lp(c.script);
        EXPECT_THROW_MSG(send_to_printer(pdf_, "Office_Printer"), platform::PrintFailure,
                         c.message);
        expect_no_temporary_folder();
    }
    EXPECT_EQ(testing::read_file(pdf_), original_);
}

TEST_F(SendToPrinter, lp_that_hangs_is_stopped_at_the_limit) {
    use_lp("exec sleep 30");
    // A 300 ms limit raises ProcessTimeout, and the temporary folder still goes.
    EXPECT_THROW(detail::send_to_printer(pdf_, "Office_Printer", std::nullopt, 300ms),
                 platform::ProcessTimeout);
    expect_no_temporary_folder();
}

TEST_F(SendToPrinter, missing_lp_is_a_clear_error) {
    // This folder is never created, so lp cannot be found, and the message carries the system's
    // ENOENT text.
    path_.emplace("PATH", (dir_ / "empty").string());
    EXPECT_THROW_MSG(send_to_printer(pdf_, "Office_Printer"), std::system_error,
                     "the printing command lp was not found: No such file or directory");
    expect_no_temporary_folder();
}

TEST_F(SendToPrinter, unreadable_pdf_fails_before_lp_runs) {
    use_recording_lp();
    const fs::path bad = dir_ / "broken.pdf";
    // The file starts with a PDF header but has no valid body, and it is refused before lp runs,
    // like a missing file.
    testing::write_file(bad, "%PDF-1.4\nnot really a pdf\n");
    EXPECT_THROW(send_to_printer(bad, "Office_Printer"), PdfError);
    EXPECT_THROW(send_to_printer(dir_ / "missing.pdf", "Office_Printer"), PdfError);
    EXPECT_FALSE(fs::exists(args_));
    expect_no_temporary_folder();
}

}  // namespace
}  // namespace kestrova::printer
